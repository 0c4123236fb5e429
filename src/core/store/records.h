#pragma once

// The records of the history (projects, antibodies, layout sheets) as typed values. The store
// owns them and hands them out as const references; only its operations change them, so every
// reader sees values already checked. Reading is lenient the way the loader is: a stored value
// of the wrong type reads as the field's default (given per field), and is still written back
// as it was until the field is set (see StoredForm), so nothing of a file the program did not
// write is lost by a save.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json_text.h"
#include "core/construct/adc_rules.h"
#include "core/construct/assemble.h"
#include "core/draw/scene.h"
#include "core/sequence/io_chains.h"

namespace mobrik {

/// What a record held in history.json beyond its typed fields, so that a save writes back what
/// nothing changed: the order of its keys, the keys it does not know, and the stored values of
/// known keys that the typed field cannot hold as written.
struct StoredForm {
  /// In `order`: the next key of `extra`.
  static constexpr std::uint8_t EXTRA = 0xFF;
  /// The record's keys in file order, each a field's number (the record's Key) or EXTRA. Empty:
  /// the record's usual keys in their usual order, all present.
  std::vector<std::uint8_t> order;
  /// Keys the record does not know, with their values, in file order (null when none).
  Json extra;
  /// Known keys whose stored value is written back instead of the typed field's, until the
  /// field is set (null when none).
  Json raw;
  bool operator==(const StoredForm&) const = default;
};

/// An ordered string-keyed list (a JSON object of the file): the order of its keys is the
/// order the file keeps.
template <typename V> using KeyedList = std::vector<std::pair<std::string, V>>;
using ColorList = KeyedList<std::string>;
using DrugColorList = KeyedList<DrugColor>;

/// The entry with `key`, or null.
template <typename V> const V* find_key(const KeyedList<V>& list, std::string_view key) {
  for (const auto& [k, v] : list)
    if (k == key) return &v;
  return nullptr;
}

/// An antibody: one structure map's chain cards, title and payload groups.
struct AntibodyRecord {
  enum Key : std::uint8_t { id_key, name_key, chains_key, title_key, adc_key, adc_method_key,
                            created_key, updated_key };
  std::string id;
  std::string name;
  std::vector<ChainRecord> chains;
  std::string title;
  std::vector<AdcGroup> adc;  ///< a stored "dar" rounded to a whole number
  std::string adc_method = std::string(DEFAULT_ADC_METHOD);
  std::string created;
  std::string updated;
  StoredForm stored;

  /// The distinct non-empty antigen names over all chains, in order of first appearance.
  std::vector<std::string> targets() const;
  bool operator==(const AntibodyRecord&) const = default;
};

/// The text roles of a layout sheet that carry a style of their own.
enum class SheetRole { name, target, legend };

/// A sheet's cells as stored: rows of antibody ids or empty cells.
using LayoutGrid = std::vector<std::vector<std::optional<std::string>>>;

/// A layout sheet: a grid of antibody ids with its display options.
struct LayoutRecord {
  enum Key : std::uint8_t { id_key, name_key, rows_key, cols_key, cells_key, show_codes_key,
                            show_legend_key, name_font_key, target_font_key, legend_font_key,
                            name_size_key, target_size_key, legend_size_key, legend_pos_key,
                            created_key, updated_key };
  std::string id;
  std::string name;
  int rows = 1;  ///< as stored (a positive whole number), else from the number given, else 1
  int cols = 1;
  LayoutGrid cells;
  bool show_codes = true;
  bool show_legend = true;
  std::optional<std::string> name_font, target_font, legend_font;
  std::optional<double> name_size, target_size, legend_size;
  std::optional<std::pair<double, double>> legend_pos;  ///< absent: automatic placement
  std::string created;
  std::string updated;
  StoredForm stored;

  /// (rows, cols) held to 1…64: a damaged file must not ask for an absurd grid.
  std::pair<int, int> grid() const;
  /// The cells row-major (grid() rows × cols), each an antibody id or absent ("" or outside
  /// the stored rows).
  std::vector<std::optional<std::string>> cell_ids() const;
  /// How many stored cells hold an antibody id, over every stored row (the History tree's count).
  std::size_t filled() const;
  /// The style of a text role: a non-empty font and a positive finite size; unset parts absent.
  LabelStyle style(SheetRole role) const;
  bool operator==(const LayoutRecord&) const = default;
};

/// A project: its antibodies, layout sheets and colours.
struct ProjectRecord {
  enum Key : std::uint8_t { id_key, name_key, created_key, updated_key, antibodies_key,
                            target_colors_key, auto_target_colors_key, drug_colors_key,
                            auto_drug_colors_key, layouts_key };
  std::string id;
  std::string name;
  std::string created;
  std::string updated;
  std::vector<AntibodyRecord> antibodies;
  ColorList target_colors;       ///< normalised antigen name → colour
  ColorList auto_target_colors;  ///< the automatic hues handed out, remembered
  DrugColorList drug_colors;     ///< drug key → the user's colours
  ColorList auto_drug_colors;
  std::vector<LayoutRecord> layouts;
  StoredForm stored;

  /// The antibody or layout with that id, or null.
  const AntibodyRecord* antibody(std::string_view id) const;
  const LayoutRecord* layout(std::string_view id) const;
  bool operator==(const ProjectRecord&) const = default;
};

/// A colour list as a map (the form drawings take).
std::map<std::string, std::string> color_map(const ColorList& list);
DrugColors drug_color_map(const DrugColorList& list);

}  // namespace mobrik
