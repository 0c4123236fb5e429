#pragma once

// The effective colours of a project: the user's assigned antigen and payload colours laid over
// the automatic hues the project remembers, so that one antigen (and one drug) looks the same
// in every map, export and layout sheet of the project. Reading the colours is pure; keeping
// the automatic hues they handed out is the explicit step `remember_auto_colors` (the desktop
// program takes it when it draws a map; the command line only reads the history).

#include <map>
#include <string>
#include <vector>

#include "core/construct/assemble.h"
#include "core/store/history.h"
#include "core/store/records.h"

namespace mobrik {

/// The antigen names a project mentions, first seen first, repeats included: `on_screen`
/// (the cards of the open antibody when this is the active project), then every stored
/// antibody's chains' targets in order.
std::vector<std::string> project_target_names(const ProjectRecord& project,
                                              const std::vector<std::string>& on_screen = {});

/// The drug keys the project's payload groups use, first seen first, repeats included, empty
/// keys dropped: `on_screen` (the open antibody's groups), then every stored antibody's "adc".
std::vector<std::string> project_drug_combos(const ProjectRecord& project,
                                             const std::vector<AdcGroup>& on_screen = {});

/// Resolved antigen colours, with the remembered automatic hues they were made from.
struct EffectiveTargetColors {
  TargetColors colors;                            ///< remembered hues, assignments laid over
  std::map<std::string, std::string> remembered;  ///< the new "auto_target_colors"
  bool changed = false;                           ///< `remembered` differs from the stored map
};

/// The project's effective antigen colours; see EffectiveTargetColors. Colour maps of the
/// wrong shape (or entries that are not strings) are read as empty.
EffectiveTargetColors effective_target_colors(const ProjectRecord& project,
                                              const std::vector<std::string>& on_screen = {});

/// Resolved payload colours, with the remembered automatic hues they were made from.
struct EffectiveDrugColors {
  DrugColors colors;  ///< one `is_auto` entry per remembered hue; assignments replace them
  std::map<std::string, std::string> remembered;  ///< the new "auto_drug_colors"
  bool changed = false;
};

/// The project's effective payload colours; see EffectiveDrugColors. A new payload's hue avoids
/// both shades of every antigen colour of the project (`on_screen_targets` being the cards').
EffectiveDrugColors effective_drug_colors(const ProjectRecord& project,
                                          const std::vector<AdcGroup>& on_screen = {},
                                          const std::vector<std::string>& on_screen_targets = {});

/// Both effective colour maps of a project, as drawings take them.
struct ProjectColors {
  TargetColors targets;
  DrugColors drugs;
};

/// The effective colours of a project, with what is on screen (the open antibody's targets and
/// payload groups when it belongs to this project), without storing anything.
ProjectColors project_colors(const ProjectRecord& project,
                             const std::vector<std::string>& on_screen_targets = {},
                             const std::vector<AdcGroup>& on_screen_groups = {});

/// Keeps the automatic hues that `project_colors` hands out with their antigens and drugs: stores
/// the project's new "auto_target_colors" and "auto_drug_colors" where they changed. Changes
/// memory only (the caller saves); returns true when it changed anything, false also for a
/// missing project.
bool remember_auto_colors(HistoryStore& store, std::string_view project_id,
                          const std::vector<std::string>& on_screen_targets = {},
                          const std::vector<AdcGroup>& on_screen_groups = {});

}  // namespace mobrik
