#include "core/construct/generate_checks.h"

#include <algorithm>

#include "core/base/utf8.h"
#include "core/sequence/annotate.h"

namespace mobrik {
namespace {

std::string _joined(const std::vector<std::string>& items, const char* sep) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : sep) + s;
  return out;
}

// `code` padded with spaces to 12 characters; a longer one stays whole.
std::string _padded(const std::string& code) {
  const std::size_t n = count_code_points(code);
  return n < 12 ? code + std::string(12 - n, ' ') : code;
}

}  // namespace

GenerateCheck read_for_generate(const std::vector<CardText>& cards) {
  GenerateCheck out;
  CardsToDraw read = cards_for_drawing(cards);
  out.chains = std::move(read.chains);
  if (!read.missing_code.empty()) {
    std::vector<std::string> positions;
    for (int p : read.missing_code) positions.push_back("#" + std::to_string(p));
    out.stop = GenerateStop::missing_code;
    out.message = "Chain Code not entered for chain " + _joined(positions, ", ") +
                  ".\n\nEnter the Benchling entity code (the boxes still showing the grey "
                  "“Benchling code”) for every chain that has a sequence, then Generate again.";
    return out;
  }
  if (out.chains.empty()) {
    out.stop = GenerateStop::no_sequences;
    out.message = NO_SEQUENCES_MESSAGE;
    return out;
  }
  for (const auto& c : out.chains) {
    const std::size_t residues = count_code_points(c.seq);
    if (residues <= MAX_CHAIN_RESIDUES) continue;
    out.stop = GenerateStop::too_long;
    out.message = "Chain " + c.name + " has " + group_thousands(residues) +
                  " residues, more than a chain of a construct can have (at most " +
                  group_thousands(MAX_CHAIN_RESIDUES) +
                  ").\n\nShorten its sequence, then Generate again.";
    return out;
  }
  return out;
}

bool annotate_for_generate(GenerateCheck& out, const MapProgress& progress) {
  std::vector<std::string> untargeted;
  const std::size_t steps = out.chains.size() + 1;
  for (std::size_t i = 0; i < out.chains.size(); ++i) {
    if (progress && !progress(i, steps)) return false;
    const ChainRecord& c = out.chains[i];
    const auto segs = annotate_chain(c.seq);
    std::string line = _padded(c.name) + " " + architecture_string(segs);
    if (!c.targets.empty()) line += "   [" + _joined(c.targets, ", ") + "]";
    out.log.push_back(std::move(line));
    for (const auto& w : unknown_stretch_warnings(c.name, segs)) out.log.push_back("⚠ " + w);
    if (c.targets.empty() &&
        std::any_of(segs.begin(), segs.end(), [](const Segment& s) { return s.kind == "V"; }))
      untargeted.push_back(c.name);
  }
  if (!untargeted.empty()) {
    out.stop = GenerateStop::missing_target;
    out.message = "Target not entered for: " + _joined(untargeted, ", ") +
                  ".\n\nEvery chain with a binding site (a variable domain) needs its antigen in "
                  "the 'Targets (N→C)' box. Fill them in, then Generate again.";
  }
  return true;
}

GenerateCheck check_before_generate(const std::vector<CardText>& cards) {
  GenerateCheck out = read_for_generate(cards);
  if (out.stop == GenerateStop::none) annotate_for_generate(out);
  return out;
}

MapOutcome make_map(GenerateCheck read, const MapRequest& request, const MapProgress& progress) {
  MapOutcome out;
  out.check = std::move(read);
  if (out.check.stop != GenerateStop::none) return out;
  if (!annotate_for_generate(out.check, progress)) {
    out.stopped = true;
    return out;
  }
  if (out.check.stop != GenerateStop::none) return out;
  const std::size_t steps = out.check.chains.size() + 1;
  if (progress && !progress(steps - 1, steps)) {
    out.stopped = true;
    return out;
  }
  try {
    out.scene = build_scene(out.check.chains, request.title, request.target_colors,
                            request.adc_groups, {}, request.drug_colors, &out.warnings);
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  if (progress && !progress(steps, steps)) {
    out.scene.reset();
    out.error.clear();
    out.stopped = true;
  }
  return out;
}

std::size_t total_residues(const std::vector<ChainRecord>& chains) {
  std::size_t n = 0;
  for (const auto& c : chains) n += count_code_points(c.seq);
  return n;
}

}  // namespace mobrik
