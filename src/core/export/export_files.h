#pragma once

// Writing the maps of stored antibodies to a folder in one go ("Save maps"): pictures built
// afresh from each stored record with its project's colours, plain-text sequence files, and the
// file-name rules that never overwrite a file. The raster encoder is handed in, so this module
// stays free of the imaging library.

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/draw/scene.h"
#include "core/store/project_colors.h"
#include "core/store/records.h"

namespace mobrik {

/// One choice of what an export holds.
struct ExportPreset {
  std::string_view label;
  bool structure;
  bool sequences;
};

/// The three presets, in display order.
inline constexpr std::array<ExportPreset, 3> EXPORT_PRESETS = {{
    {"Everything (map + sequences)", true, true},
    {"Structure map only", true, false},
    {"Sequences only", false, true},
}};

/// One detail option: its key, its label, its flag, and whether it belongs to the structure
/// map (else to the sequence panel).
struct ExportDetail {
  std::string_view key;
  std::string_view label;
  bool ExportOptions::*flag;
  bool structure;
};

/// The seven detail options, in display order.
inline constexpr std::array<ExportDetail, 7> EXPORT_DETAILS = {{
    {"domain_labels", "Domain labels (VH, CH1…)", &ExportOptions::domain_labels, true},
    {"target_labels", "Anti-… target labels", &ExportOptions::target_labels, true},
    {"fc_tag", "Fc status text (wild type / L234A…)", &ExportOptions::fc_tag, true},
    {"legend", "Legend box (S-S · hinge · linker)", &ExportOptions::legend, true},
    {"seq_domains", "Domain colour bars", &ExportOptions::seq_domains, false},
    {"seq_mutations", "Mutation highlights", &ExportOptions::seq_mutations, false},
    {"seq_cdrs", "CDRs", &ExportOptions::seq_cdrs, false},
}};

/// Scale of exported PNG maps.
inline constexpr double EXPORT_PNG_SCALE = 2.4;

/// `name` usable as a file name: every character that is not a letter or number (of any
/// script), "_", ".", "-" or a space becomes "_"; spaces at both ends go; "" becomes "map"; a
/// device name of Windows gains "_" after its first part ("CON" → "CON_", "nul.x" → "nul_.x").
std::string safe_filename(std::string_view name);

/// The stem of an antibody's pictures: `safe_filename` of project name, "_", antibody name,
/// "_" and `content_tag(options)` ("Lab/A" and "Ab 1" → "Lab_A_Ab 1_full").
std::string export_stem(const ProjectRecord& project, const AntibodyRecord& antibody,
                        const ExportOptions& options);

/// The first of `stem`, stem_2, stem_3, … that this run has not used (`used`) and under which
/// no file with any of `exts` (".png", …) exists in `folder`; it is added to `used`. A stem too
/// long for a file name (NAME_MAX_BYTES with the numbering and the longest extension) is
/// shortened at a character boundary before its last `keep` bytes (the content part), which stay
/// whole, as do the numbering and the extension.
std::string free_stem(const std::filesystem::path& folder, std::string_view stem,
                      const std::vector<std::string>& exts, std::set<std::string>& used,
                      std::size_t keep = 0);

/// Encodes a Scene as PNG bytes at a scale, on a transparent background or not. Throws on
/// failure (the file then counts as not written).
using PngEncoder = std::function<std::string(const Scene&, double scale, bool transparent)>;

/// Encodes a Scene as the bytes of a one-page PDF, the map fitted onto the paper (white, so
/// transparency plays no part). Throws on failure (the file then counts as not written).
using PdfEncoder = std::function<std::string(const Scene&)>;

/// The encoders of the formats that need the imaging library, handed in by the front end.
struct PictureEncoders {
  PngEncoder png = {};
  PdfEncoder pdf = {};
};

/// Writes an antibody's pictures into `folder` (SVG first, then PNG at `EXPORT_PNG_SCALE`),
/// both under one free stem, built from its chains with a sequence, titled with its name and
/// filtered by `options`; transparent when `wants_transparent(options)`. Returns the files
/// written (0, 1 or 2); an antibody that cannot be drawn gives 0. A file that cannot be
/// written is not counted and, when `failures` is given, its "<path>: <reason>" is added there.
/// A name that another program takes while the files are written moves the files on to the
/// next free stem.
int export_one(const ProjectRecord& project, const AntibodyRecord& antibody,
               const std::filesystem::path& folder, bool png, bool svg, std::set<std::string>& used,
               const ExportOptions& options, const ProjectColors& colors,
               const PngEncoder& encode_png, std::vector<std::string>* failures = nullptr);

/// Writes the antibody's text file (its name, then per chain with a sequence an empty line,
/// its code and its sequence) as project_antibody_seq.txt under a free stem. 1 when written.
int export_txt_one(const ProjectRecord& project, const AntibodyRecord& antibody,
                   const std::filesystem::path& folder, std::set<std::string>& used,
                   std::vector<std::string>* failures = nullptr);

/// The formats of one export run.
struct ExportFormats {
  bool png = true;
  bool svg = false;
  bool txt = false;
  bool pdf = false;  ///< beside the PNG and SVG, under the same stem
};

/// What one export run did.
struct ExportResult {
  int saved = 0;                      ///< files written
  int skipped = 0;                    ///< antibodies of which nothing was written
  std::vector<std::string> failures;  ///< "<path>: <reason>" of files that could not be written
  bool stopped = false;               ///< the stop flag ended the run early
};

/// A stored antibody with the project it belongs to.
using ExportItem = std::pair<const ProjectRecord*, const AntibodyRecord*>;

/// How an export run reports and is stopped (the export dialog's progress bar and its button).
struct ExportControl {
  /// Called after each antibody with the number done and the total, from the run's threads,
  /// one call at a time.
  std::function<void(int done, int total)> progress = {};
  /// Once true, antibodies not yet begun are left out; every file written is whole.
  const std::atomic<bool>* stop = nullptr;
  /// Threads that build and write at most (0: as many as the process's worker pool runs).
  unsigned threads = 0;
};

/// Exports `items` into `folder` with one set of used stems for pictures and one for text files
/// per run. The names are decided in the items' order, so the files are those a run of
/// `export_one` and `export_txt_one` item by item would write (a PDF, written last, shares the
/// pictures' stem), though the maps are built and written on every core (so the encoders must
/// be safe to call from several threads at once, as the Qt back ends are: QPainter on a QImage
/// or a QPdfWriter works in any thread). `colors_of` resolves a
/// project's colours once per project; by default `project_colors`, which stores nothing.
ExportResult
export_antibodies(const std::vector<ExportItem>& items, const std::filesystem::path& folder,
                  const ExportFormats& formats, const ExportOptions& options,
                  const PictureEncoders& encoders,
                  const std::function<ProjectColors(const ProjectRecord&)>& colors_of = {},
                  const ExportControl& control = {});

/// The status line of a run: "Saved N file(s)." plus "  Structure only — transparent
/// background." and "  Skipped K antibody(ies) with no drawn map." where they apply.
std::string export_status(const ExportResult& result, const ExportOptions& options);

}  // namespace mobrik
