#include "core/export_files.h"

#include <map>
#include <stdexcept>

#include <re2/re2.h>

#include "core/assemble.h"
#include "core/export_txt.h"
#include "core/render_svg.h"

namespace mobrik {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

fs::path _u8(const std::string& s) {
#if defined(__cpp_char8_t)
  return fs::path(std::u8string(s.begin(), s.end()));
#else
  return fs::u8path(s);
#endif
}

bool _exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

std::string _safe_filename(std::string_view name) {
  static const RE2 unsafe("[^\\p{L}\\p{N}_.\\- ]");
  std::string s(name);
  RE2::GlobalReplace(&s, unsafe, "_");
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "map";
  const auto e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

std::string _export_stem(const Json& project, const Json& antibody, const ExportOptions& options) {
  return _safe_filename(str_field(project, "name") + "_" + str_field(antibody, "name") + "_" +
                        content_tag(options));
}

std::string _free_stem(const fs::path& folder, std::string_view stem,
                       const std::vector<std::string>& exts, std::set<std::string>& used) {
  const auto taken = [&](const std::string& candidate) {
    if (used.count(candidate)) return true;
    for (const auto& ext : exts)
      if (_exists(folder / _u8(candidate + ext))) return true;
    return false;
  };
  std::string candidate(stem);
  for (int n = 2; taken(candidate); ++n) candidate = std::string(stem) + "_" + std::to_string(n);
  used.insert(candidate);
  return candidate;
}

void write_new_file(const fs::path& path, std::string_view data) {
  write_file_atomically(path, data, false);
}

int _export_one(const Json& project, const Json& antibody, const fs::path& folder, bool png,
                bool svg, std::set<std::string>& used, const ExportOptions& options,
                const ProjectColors& colors, const PngEncoder& encode_png,
                std::vector<std::string>* failures) {
  if (!png && !svg) return 0;
  std::vector<ChainRecord> chains;
  for (auto& c : stored_chains(antibody))
    if (!c.seq.empty()) chains.push_back(std::move(c));
  if (chains.empty()) return 0;
  Scene scene;
  try {
    scene = filter_scene(build_scene(chains, str_field(antibody, "name"), colors.targets,
                                     stored_adc_groups(antibody), {}, colors.drugs),
                         options);
  } catch (const std::exception&) {
    return 0;
  }
  const bool transparent = wants_transparent(options);
  std::vector<std::string> exts;
  if (png) exts.push_back(".png");
  if (svg) exts.push_back(".svg");
  const std::string stem = _free_stem(folder, _export_stem(project, antibody, options), exts, used);

  int written = 0;
  const auto attempt = [&](const std::string& ext, const std::function<std::string()>& bytes) {
    const fs::path path = folder / _u8(stem + ext);
    try {
      write_new_file(path, bytes());
      ++written;
    } catch (const std::exception& e) {
      if (failures) {
        std::string what = e.what();
        // Encoder messages need the file they were for.
        if (what.rfind(path.string(), 0) != 0) what = path.string() + ": " + what;
        failures->push_back(std::move(what));
      }
    }
  };
  if (svg) attempt(".svg", [&] { return scene_to_svg(scene, 28, transparent); });
  if (png) {
    attempt(".png", [&]() -> std::string {
      if (!encode_png) throw std::runtime_error("no PNG encoder available");
      return encode_png(scene, EXPORT_PNG_SCALE, transparent);
    });
  }
  return written;
}

int _export_txt_one(const Json& project, const Json& antibody, const fs::path& folder,
                    std::set<std::string>& used, std::vector<std::string>* failures) {
  const std::string name = str_field(antibody, "name");
  const std::string text = export_txt_text(name, stored_chains(antibody));
  if (text.empty()) return 0;
  const std::string stem = _free_stem(
      folder, _safe_filename(str_field(project, "name") + "_" + name + "_seq"), {".txt"}, used);
  try {
    write_new_file(folder / _u8(stem + ".txt"), text);
    return 1;
  } catch (const std::exception& e) {
    if (failures) failures->push_back(e.what());
    return 0;
  }
}

ExportResult export_antibodies(const std::vector<ExportItem>& items, const fs::path& folder,
                               const ExportFormats& formats, const ExportOptions& options,
                               const PngEncoder& encode_png,
                               const std::function<ProjectColors(const Json&)>& colors_of) {
  ExportResult result;
  std::set<std::string> picture_stems, text_stems;
  std::map<const Json*, ProjectColors> resolved;
  for (const auto& [project, antibody] : items) {
    if (!project || !antibody) continue;
    auto it = resolved.find(project);
    if (it == resolved.end())
      it = resolved.emplace(project, colors_of ? colors_of(*project) : project_colors(*project))
               .first;
    int n = _export_one(*project, *antibody, folder, formats.png, formats.svg, picture_stems,
                        options, it->second, encode_png, &result.failures);
    if (formats.txt)
      n += _export_txt_one(*project, *antibody, folder, text_stems, &result.failures);
    result.saved += n;
    if (n == 0) ++result.skipped;
  }
  return result;
}

std::string export_status(const ExportResult& result, const ExportOptions& options) {
  std::string s = "Saved " + std::to_string(result.saved) + " file(s).";
  if (wants_transparent(options)) s += "  Structure only — transparent background.";
  if (result.skipped > 0)
    s += "  Skipped " + std::to_string(result.skipped) + " antibody(ies) with no drawn map.";
  return s;
}

}  // namespace mobrik
