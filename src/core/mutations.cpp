#include "core/mutations.h"

#include <algorithm>

namespace mobrik {
namespace {
template <class Set> bool _in(const Set& set, std::string_view label) {
  return std::find(set.begin(), set.end(), label) != set.end();
}
}  // namespace

std::optional<std::string_view> classify(std::string_view label) {
  if (_in(KIH_KNOB, label) || _in(KIH_HOLE, label)) return KIH;
  if (_in(FC_NULL, label)) return FC;
  return std::nullopt;
}

std::optional<std::string_view> kih_role(std::string_view label) {
  if (_in(KIH_KNOB, label)) return "knob";
  if (_in(KIH_HOLE, label)) return "hole";
  return std::nullopt;
}

}  // namespace mobrik
