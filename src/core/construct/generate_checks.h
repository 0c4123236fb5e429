#pragma once

// What "Generate map" checks before it draws: every card with a sequence has its code, something
// is there to draw, and every chain with a binding site names its antigen. The checks return
// their findings; the window decides how to show them (a box, or one log line when quiet).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/construct/assemble.h"
#include "core/sequence/card.h"

namespace mobrik {

/// Why drawing stops before it starts.
enum class GenerateStop {
  none,            ///< draw `chains`
  missing_code,    ///< a card has letters but no code
  no_sequences,    ///< no card has letters
  too_long,        ///< a chain has more than MAX_CHAIN_RESIDUES residues
  missing_target,  ///< a chain with a variable domain has no target
};

/// The findings of the checks.
struct GenerateCheck {
  GenerateStop stop = GenerateStop::none;
  /// The message for the window: "" for none; the first line alone is what a quiet
  /// Generate logs.
  std::string message;
  /// The status log's lines, one per chain in card order (code padded to 12 characters, one
  /// space, the architecture, "   [targets]" when it has any), each followed by the chain's
  /// "⚠ " warnings. Written only once every code is present; empty otherwise.
  std::vector<std::string> log;
  std::vector<ChainRecord> chains;  ///< the chains to draw, also when drawing stops
};

inline constexpr const char* NO_SEQUENCES_MESSAGE = "No sequences to draw.";

/// The checks that need no annotation, in this order: codes, something to draw, no chain longer
/// than MAX_CHAIN_RESIDUES. Quick whatever the input, so the window runs them itself.
GenerateCheck read_for_generate(const std::vector<CardText>& cards);

/// Says how far the work has got, `done` of `total` steps (a step per chain, then assembly),
/// and whether to go on: false stops the work.
using MapProgress = std::function<bool(std::size_t done, std::size_t total)>;

/// Annotates the chains of a check that `read_for_generate` passed, writing the log and
/// checking the targets. False when `progress` stopped it (the check is then incomplete).
bool annotate_for_generate(GenerateCheck& check, const MapProgress& progress = {});

/// Reads the cards for drawing and checks them, annotating each chain once.
GenerateCheck check_before_generate(const std::vector<CardText>& cards);

/// What a map is drawn with besides the chains.
struct MapRequest {
  std::string title;
  TargetColors target_colors;
  std::vector<AdcGroup> adc_groups;
  DrugColors drug_colors;
};

/// What Generate's work gives.
struct MapOutcome {
  GenerateCheck check;         ///< the checks' findings, with the log
  std::optional<Scene> scene;  ///< the map when the checks passed and it could be assembled
  std::string error;           ///< why assembly failed, "" otherwise
  std::vector<std::string> warnings;  ///< antigens drawn alike (see build_scene)
  bool stopped = false;        ///< `progress` stopped the work; nothing else is to be used
};

/// Annotates and checks the chains that `read_for_generate` passed, then assembles their map:
/// everything of Generate that takes time, without touching anything shared, so that it may
/// run on any thread.
MapOutcome make_map(GenerateCheck read, const MapRequest& request,
                    const MapProgress& progress = {});

/// The residues of `chains` altogether.
std::size_t total_residues(const std::vector<ChainRecord>& chains);

}  // namespace mobrik
