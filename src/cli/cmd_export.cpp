// mobrik-cli export: the maps of stored antibodies written to a folder in one go, as the
// "Save maps" dialog writes them, never overwriting a file.

#include <filesystem>
#include <iostream>
#include <set>
#include <system_error>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "cli/cli.h"
#include "cli/history_args.h"
#include "cli/scene_options.h"
#include "core/export/export_files.h"
#include "core/store/project_colors.h"
#include "render/render_pdf.h"
#include "render/render_png.h"
#include "render/sheet_png.h"

namespace mobrik::cli {
namespace {

namespace fs = std::filesystem;

ExportFormats _formats(const std::string& text) {
  ExportFormats f{false, false, false, false};
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t to = std::min(text.find(',', from), text.size());
    std::string word = text.substr(from, to - from);
    for (auto& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "png") f.png = true;
    else if (word == "svg") f.svg = true;
    else if (word == "pdf") f.pdf = true;
    else if (word == "txt") f.txt = true;
    else if (!word.empty())
      throw UsageError("--formats: unknown format '" + word + "' (png, svg, pdf or txt)");
    from = to + 1;
  }
  if (!f.png && !f.svg && !f.pdf && !f.txt)
    throw UsageError("--formats: Pick at least one format (PNG/SVG/PDF/TXT).");
  return f;
}

// glibc hands a freed block back to the system only above a threshold that it raises to the
// size of every such block freed, so the pages of maps, a few MiB each, would be kept in a
// heap per thread and the memory of a run would grow with its threads. A fixed threshold
// keeps every large block the system's.
void _return_large_blocks() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

}  // namespace

int cmd_export(const Args& args) {
  std::string history, dir, formats_text = "png", content = "full", value;
  std::vector<std::string> project_keys, antibody_keys;
  ExportOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (take_value(args, i, "--history", history) || take_value(args, i, "--dir", dir) ||
        take_value(args, i, "--formats", formats_text) || take_value(args, i, "--content", content))
      continue;
    if (take_value(args, i, "--project", value)) {
      project_keys.push_back(value);
      continue;
    }
    if (take_value(args, i, "--antibody", value)) {
      antibody_keys.push_back(value);
      continue;
    }
    if (!take_export_detail(a, options))
      throw UsageError("export: unexpected argument '" + a + "'");
  }
  if (history.empty()) throw UsageError("export: --history FILE is required");
  if (dir.empty()) throw UsageError("export: --dir DIR is required");
  const ExportFormats formats = _formats(formats_text);
  const ExportPreset* preset = nullptr;
  if (content == "full") preset = &EXPORT_PRESETS[0];
  else if (content == "map") preset = &EXPORT_PRESETS[1];
  else if (content == "seq") preset = &EXPORT_PRESETS[2];
  else throw UsageError("--content: expected full, map or seq, not '" + content + "'");
  options.structure = preset->structure;
  options.sequences = preset->sequences;

  const auto store = open_history_readonly(history);
  // Records are told apart by where they are stored.
  std::set<const ProjectRecord*> projects;
  for (const auto& key : project_keys) projects.insert(&find_project(*store, key));
  const auto project_selected = [&](const ProjectRecord& p) {
    return projects.empty() || projects.count(&p) > 0;
  };

  // Antibodies named by id, else by name (a name selects every antibody that carries it).
  std::set<const AntibodyRecord*> wanted;
  for (const auto& key : antibody_keys) {
    std::vector<const AntibodyRecord*> by_id, by_name;
    for (const auto& p : store->projects()) {
      if (!project_selected(p)) continue;
      for (const auto& ab : p.antibodies) {
        if (ab.id == key) by_id.push_back(&ab);
        else if (ab.name == key) by_name.push_back(&ab);
      }
    }
    const auto& found = by_id.empty() ? by_name : by_id;
    if (found.empty())
      throw std::runtime_error("no antibody with the id or name '" + key + "'" +
                               (projects.empty() ? "" : " in the chosen project(s)"));
    wanted.insert(found.begin(), found.end());
  }

  // The dialog's order: projects and antibodies as the store lists them.
  std::vector<ExportItem> items;
  for (const auto& p : store->projects()) {
    if (!project_selected(p)) continue;
    for (const auto& ab : p.antibodies)
      if (antibody_keys.empty() || wanted.count(&ab)) items.emplace_back(&p, &ab);
  }
  if (items.empty()) throw std::runtime_error("No antibodies to save yet.");

  const fs::path folder(dir);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec))
    throw FileError(dir, ec ? ec.message() : std::string("Not a directory"));

  static int qt_argc = 1;
  static char qt_name[] = "mobrik-cli";
  static char* qt_argv[] = {qt_name, nullptr};
  const QuietQtMessages quiet;
  const auto app = formats.png || formats.pdf ? ensure_gui_app(qt_argc, qt_argv) : nullptr;
  const Paper paper = paper_for_locale();
  _return_large_blocks();
  PageBuffers buffers;
  const PictureEncoders encoders{
      [&buffers](const Scene& scene, double scale, bool transparent) {
        return scene_png_bytes_reusing(scene, scale, transparent, buffers);
      },
      [paper](const Scene& scene) { return scene_pdf_bytes(scene, paper); }};
  const ExportResult result = export_antibodies(items, folder, formats, options, encoders);
  if (!result.failures.empty())
    throw std::runtime_error(std::to_string(result.failures.size()) +
                             " file(s) could not be written (" + result.failures.front() +
                             "); saved " + std::to_string(result.saved) + " file(s)");
  std::cout << export_status(result, options) << '\n';
  finish_output();
  return 0;
}

}  // namespace mobrik::cli
