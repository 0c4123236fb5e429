#pragma once

// Structure-map assembly: from the chains of one antibody to a complete Scene, plus ADC payload
// placement and the export filters. Pure functions; a Scene is never changed once built.

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/sequence/annotate.h"
#include "core/sequence/io_chains.h"
#include "core/draw/scene.h"

namespace mobrik {

/// The failure of assembly ("no heavy chain (Fc) found", an Fc without CH3, …).
struct AssemblyError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// One chain inside assembly.
struct AnnotatedChain {
  std::string name;                  ///< chain code
  std::string aa;                    ///< residues, upper case (UTF-8)
  std::vector<Segment> segs;         ///< its annotation, in residue order
  std::vector<std::string> targets;  ///< antigens, one per binding site, N→C
  std::string chain_name;            ///< "" when none
};

/// Antigen name → colour. `build_scene` keeps only "#rrggbb" values and re-keys by
/// `norm_target`.
using TargetColors = std::map<std::string, std::string>;

/// One conjugation site of a payload group: a chain code and a site label ("CL", "Hinge 1",
/// "Hinge 2", "Hinge 3", "V205C", "A118C", "S239C").
struct AdcSite {
  std::string chain;
  std::string domain;
  bool operator==(const AdcSite&) const = default;
};

/// One payload/linker combination of an antibody-drug conjugate.
struct AdcGroup {
  std::string payload;  ///< a group whose trimmed payload is empty is not drawn
  std::string linker;   ///< may be empty
  int dar = 0;          ///< as last computed by the dialog; the map computes its own
  std::vector<AdcSite> sites;
  std::optional<std::string> color;        ///< bead ring colour
  std::optional<std::string> inner_color;  ///< bead centre colour
  bool operator==(const AdcGroup&) const = default;
};

/// A project's colour record for one drug. `is_auto` is the stored key "auto": true for a
/// remembered automatic colour, absent for the user's own assignment.
struct DrugColor {
  std::optional<std::string> color;
  std::optional<std::string> inner_color;
  std::optional<bool> is_auto;
  bool operator==(const DrugColor&) const = default;
};

/// Drug key ("payload|linker", `drug_key` of core/history.h) → colour record.
using DrugColors = std::map<std::string, DrugColor>;

/// A conjugation site a chain offers, with the payloads one conjugation adds per chain copy.
struct AdcOption {
  std::string label;
  int weight = 0;
  bool operator==(const AdcOption&) const = default;
};

/// Builds the whole structure map of one antibody from its chains as entered, with or without an
/// Fc. Throws AssemblyError, before any work, when a chain has more than MAX_CHAIN_RESIDUES
/// residues; and when a drawn heavy chain has no CH3 after its CH2, and, saying what
/// the chains hold, when chains without a CH2 form no binding site (a light chain with no Fd,
/// no domain at all). When `warnings` is given, it receives one line per pair of different
/// antigens of the map that `target_colors` gives the same colour, for the caller to log.
Scene build_scene(const std::vector<ChainRecord>& chains, std::string_view title = "",
                  const TargetColors& target_colors = {},
                  const std::vector<AdcGroup>& adc_groups = {}, const LabelStyle& label_style = {},
                  const DrugColors& drug_colors = {},
                  std::vector<std::string>* warnings = nullptr);

/// A filtered deep copy of `scene` holding what an export with `opts` draws.
Scene filter_scene(const Scene& scene, const ExportOptions& opts = EXPORT_DEFAULTS);

/// The file-name word of what an export holds: "full", "map_no-legend", "seq_no-bars", …
std::string content_tag(const ExportOptions& opts = EXPORT_DEFAULTS);

/// True when the export is the map alone, which is saved on a transparent background.
bool wants_transparent(const ExportOptions& opts = EXPORT_DEFAULTS);

/// The automatic antigen hues in the order they are handed out: the six family dark shades,
/// then six more for a project with more antigens.
std::vector<std::string_view> auto_target_hues();

/// The project's remembered antigen colours after meeting `targets` (first-seen order):
/// existing entries are kept unless their colour is now assigned to another antigen; new
/// antigens take the first free `auto_target_hues` colour. `together` lists the antigens of
/// each antibody: once every hue is held, a new antigen still avoids the hues of the antigens
/// it shares an antibody with whenever one is left.
std::map<std::string, std::string>
auto_target_colors(const std::vector<std::string>& targets,
                   const std::map<std::string, std::string>& assigned,
                   const std::map<std::string, std::string>& remembered = {},
                   const std::vector<std::vector<std::string>>& together = {});

/// The same over drug keys with the preset colours; `assigned` holds the user's drug colours.
/// A new drug avoids `antigen_hues` (the project's antigen colours) while a preset is free.
std::map<std::string, std::string>
auto_drug_colors(const std::vector<std::string>& combos, const DrugColors& assigned,
                 const std::map<std::string, std::string>& remembered = {},
                 const std::set<std::string>& antigen_hues = {});

/// The conjugation sites one chain offers, in first-found order, each once.
std::vector<AdcOption> adc_domain_options(const std::vector<Segment>& segs);

/// How many arms each chain (by code) is drawn as; chains without name or sequence are left out.
std::map<std::string, int> adc_chain_copy_counts(const std::vector<ChainRecord>& chains);

// Stored JSON forms of the colour maps and payload groups. Each reader throws
// std::invalid_argument naming the first entry of the wrong shape; unknown keys are ignored.

/// Antigen name → colour from a JSON object of strings.
TargetColors target_colors_from_json(const nlohmann::ordered_json& j);

/// Drug key → colour record from a JSON object of {"color", "inner_color", "auto"} objects.
DrugColors drug_colors_from_json(const nlohmann::ordered_json& j);

// Building blocks that other parts of the program share.

/// The bead colours of a payload group.
struct PayloadColors {
  std::string outer;  ///< ring
  std::string inner;  ///< centre
};

/// The colours of payload group `index` of a list: a user's project-wide assignment in
/// `drug_colors` beats the group's own colour, which beats a remembered automatic one; the
/// preset at `index` is the last resort, and the centre falls back to the ring. Only "#rrggbb"
/// colours count (`is_hex_color`); a colour of any other form is skipped like an absent one, so
/// every map, layout caption and future dialog applies the same rule.
PayloadColors payload_colors(const AdcGroup& group, std::size_t index,
                             const DrugColors& drug_colors);

/// True for a chain with at least one CH2 segment.
bool is_heavy(const std::vector<Segment>& segs);

/// The antigen's display form, "Anti-CD3", or "" when nothing is left of the name.
std::string anti_label(std::string_view name);

/// The key under which antigen names are compared and coloured: trimmed, lower case, without a
/// leading "anti" and the blanks and hyphens after it.
std::string norm_target(std::string_view name);

/// True when both names normalise to the same non-empty key.
bool same_target(std::string_view a, std::string_view b);

/// Same clone: at least `thr` of the positions of the shorter residue string agree.
bool similar_residues(std::string_view a, std::string_view b, double thr = 0.9);

/// The Fc-silencing mutation labels of the given heavy chains, each once, by EU position.
std::vector<std::string> fc_null_labels(const std::vector<const AnnotatedChain*>& heavies);

/// What the Fc tag says: the subclass of the first heavy chain's CH2 ("" when unknown), the
/// labels it lists and whether any of them silences effector function.
struct FcTag {
  std::string isotype;
  std::vector<std::string> labels;
  bool silenced = false;
};
/// IgG1 lists its silencing labels; another subclass its silencing and engineered ones.
FcTag fc_tag_of(const std::vector<const AnnotatedChain*>& heavies);

/// How many arms each chain is drawn as, by chain code.
std::map<std::string, int> copy_counts(const std::vector<AnnotatedChain>& ann);

/// "HC" or "LC", with " · knob" or " · hole" for a knob-into-hole chain.
std::string chain_role(const AnnotatedChain& c);

}  // namespace mobrik
