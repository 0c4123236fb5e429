#pragma once

// The records of the history in history.json's form: read from its JSON values (leniently, with
// what cannot be typed kept aside in each record's StoredForm) and written straight from the
// records in the file's layout, the same text the JSON library's indented dump would make of
// the same values. The only place besides the store's own loading and saving that sees JSON.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/json_text.h"
#include "core/store/records.h"

namespace mobrik {

/// A record read from its stored value, which is consumed (strings are moved out of it).
/// Fields of the wrong type read as their defaults and keep their stored value for the save;
/// antibodies and layouts that are no objects are left out.
ProjectRecord project_from_json(Json&& value);
AntibodyRecord antibody_from_json(Json&& value);
LayoutRecord layout_from_json(Json&& value);
/// Chains from their stored list, each read by `chain_from_json`; a value that is no list
/// gives none.
std::vector<ChainRecord> chains_from_json(const Json& list);

/// A history text in exactly the form this program writes, read straight into records: every
/// record an object of known keys (each once) with values of their typed form, every id
/// present and unique, nothing to mend.
struct PlainHistory {
  std::vector<ProjectRecord> projects;
  Json top;  ///< the top-level object's other keys, "projects" a null in its place
};
/// The history of `text` when it is plain (see PlainHistory), else nullopt; `padded` as for
/// parse_json. Reads the same records as parsing the text and loading it would, only faster.
std::optional<PlainHistory> read_plain_history(std::string_view text, bool padded);
/// False in builds without the fast parser, where every text takes the lenient reader.
bool plain_history_reader_built();

/// Records the loader could not use, put back where they stood when a list is written: each
/// is written before the typed item with that index (after the last one for indices past the
/// end), in the order given.
struct Inserts {
  std::vector<std::pair<std::size_t, const Json*>> items;
};

/// Writes a record as a value of the writer. `antibody_inserts` go into the project's
/// antibody list.
void write_project(PrettyJsonWriter& w, const ProjectRecord& p,
                   const Inserts* antibody_inserts = nullptr,
                   const Inserts* layout_inserts = nullptr);
void write_antibody(PrettyJsonWriter& w, const AntibodyRecord& a);
void write_layout(PrettyJsonWriter& w, const LayoutRecord& l);

/// The stored form of a record as a JSON value (what a save writes of it).
Json project_to_json(const ProjectRecord& p);
Json antibody_to_json(const AntibodyRecord& a);
Json layout_to_json(const LayoutRecord& l);

/// Says that the store set a field: the stored value kept for it goes, and a key the record
/// did not have is added after its last one (as a JSON object adds a key).
void mark_set(ProjectRecord& p, ProjectRecord::Key key);
void mark_set(AntibodyRecord& a, AntibodyRecord::Key key);
void mark_set(LayoutRecord& l, LayoutRecord::Key key);
/// True when the record has the key (a record without a stored order has its usual keys).
bool has_key(const ProjectRecord& p, ProjectRecord::Key key);
bool has_key(const AntibodyRecord& a, AntibodyRecord::Key key);
bool has_key(const LayoutRecord& l, LayoutRecord::Key key);

/// The keys a new record has, in order: the layout's without its style fields.
extern const std::vector<std::uint8_t> PROJECT_KEYS;
extern const std::vector<std::uint8_t> ANTIBODY_KEYS;
extern const std::vector<std::uint8_t> LAYOUT_KEYS;
/// A layout copy's keys: with every style field, before the stamps.
extern const std::vector<std::uint8_t> LAYOUT_COPY_KEYS;

}  // namespace mobrik
