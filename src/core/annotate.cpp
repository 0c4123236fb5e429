#include "core/annotate.h"

namespace mobrik {

std::vector<std::string> Segment::mutations() const {
  std::vector<std::string> out;
  for (const auto& m : mut_sites) out.push_back(m.label);
  return out;
}

std::string clean_sequence(std::string_view seq) { return std::string(seq); }
std::vector<Segment> annotate_chain(std::string_view) { return {}; }
std::vector<std::string> architecture_tokens(const std::vector<Segment>&) { return {}; }
std::string architecture_string(const std::vector<Segment>&) { return {}; }

}  // namespace mobrik
