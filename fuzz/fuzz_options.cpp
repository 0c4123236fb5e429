// Option files (--target-colors, --adc, --drug-colors): the JSON reader and the three
// converters, which may only fail with their documented exceptions.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "core/assemble.h"
#include "core/history.h"
#include "core/palette.h"

namespace {

template <class F> void _convert(const mobrik::Json& j, F&& convert) {
  try {
    convert(j);
  } catch (const std::invalid_argument&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mobrik::Json j;
  try {
    j = mobrik::_parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::runtime_error&) {
    return 0;
  }
  _convert(j, mobrik::target_colors_from_json);
  _convert(j, mobrik::drug_colors_from_json);
  _convert(j, [](const mobrik::Json& v) {
    // Every group's colours go through the one payload colour rule.
    const auto groups = mobrik::adc_groups_from_json(v);
    const mobrik::DrugColors none;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const auto c = mobrik::_payload_colors(groups[i], i, none);
      if (!mobrik::is_hex_color(c.outer) || !mobrik::is_hex_color(c.inner)) __builtin_trap();
    }
  });
  return 0;
}
