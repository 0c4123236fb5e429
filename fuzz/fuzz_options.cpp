// Option files (--target-colors, --adc, --drug-colors): the JSON reader they share with the
// history, checked against the JSON library's parser, and the three converters, which may only
// fail with their documented exceptions.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "core/construct/adc_rules.h"
#include "core/construct/assemble.h"
#include "core/base/json_text.h"
#include "core/draw/palette.h"

namespace {

template <class F> void _convert(const mobrik::Json& j, F&& convert) {
  try {
    convert(j);
  } catch (const std::invalid_argument&) {}
}

// How deeply objects and lists nest in `j` (a scalar is 0).
int _depth(const mobrik::Json& j) {
  int deepest = 0;
  std::vector<std::pair<const mobrik::Json*, int>> todo{{&j, 0}};
  while (!todo.empty()) {
    const auto [v, d] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, d + 1);
    for (const auto& child : *v) todo.emplace_back(&child, d + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  mobrik::Json j;
  bool ours = true;
  try {
    j = mobrik::parse_json(text);
  } catch (const std::runtime_error&) {
    ours = false;
  }
  // The reader is the JSON library's parser behind a depth limit: it may refuse only what nests
  // too deeply.
  mobrik::Json theirs;
  bool library = true;
  try {
    theirs = mobrik::Json::parse(text);
  } catch (const mobrik::Json::exception&) {
    library = false;
  }
  if (ours && (!library || theirs != j)) __builtin_trap();
  // The library stops at a NUL byte as at the end of the text; the reader rightly does not.
  if (!ours && library && _depth(theirs) <= 512 && text.find('\0') == std::string_view::npos)
    __builtin_trap();
  if (!ours) return 0;
  _convert(j, mobrik::target_colors_from_json);
  _convert(j, mobrik::drug_colors_from_json);
  _convert(j, [](const mobrik::Json& v) {
    // Every group's colours go through the one payload colour rule.
    const auto groups = mobrik::adc_groups_from_json(v);
    const mobrik::DrugColors none;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const auto c = mobrik::payload_colors(groups[i], i, none);
      if (!mobrik::is_hex_color(c.outer) || !mobrik::is_hex_color(c.inner)) __builtin_trap();
    }
  });
  return 0;
}
