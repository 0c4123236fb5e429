#include "core/export/export_files.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <re2/re2.h>

#include "core/base/atomic_file.h"
#include "core/base/file_names.h"
#include "core/base/worker_pool.h"
#include "core/construct/assemble.h"
#include "core/draw/render_svg.h"
#include "core/export/export_txt.h"

namespace mobrik {
namespace {

namespace fs = std::filesystem;

bool _exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

std::vector<std::string> _picture_exts(bool png, bool svg, bool pdf = false) {
  std::vector<std::string> exts;
  if (png) exts.push_back(".png");
  if (svg) exts.push_back(".svg");
  if (pdf) exts.push_back(".pdf");
  return exts;
}

// The antibody's map as exported: its chains with a sequence, titled with its name, filtered;
// none when it has no such chain or cannot be drawn.
std::optional<Scene> _export_scene(const AntibodyRecord& antibody, const ExportOptions& options,
                                   const ProjectColors& colors) {
  std::vector<ChainRecord> chains;
  for (auto& c : antibody.chains)
    if (!c.seq.empty()) chains.push_back(std::move(c));
  if (chains.empty()) return std::nullopt;
  try {
    return filter_scene(
        build_scene(chains, antibody.name, colors.targets, antibody.adc, {}, colors.drugs),
        options);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// One file to write: its extension and its bytes.
using FileBytes = std::pair<std::string, std::string>;

// The free stems of one run, shared by the threads that write.
struct Stems {
  std::set<std::string>& used;
  std::mutex* lock = nullptr;
  std::size_t keep = 0;  // the bytes at the end of a stem that shortening keeps

  std::string next(const fs::path& folder, std::string_view base,
                   const std::vector<std::string>& exts) const {
    std::unique_lock<std::mutex> hold;
    if (lock) hold = std::unique_lock<std::mutex>(*lock);
    return free_stem(folder, base, exts, used, keep);
  }
};

// What shortening keeps of a picture's stem: "_" and the content tag.
std::size_t _picture_keep(const ExportOptions& options) {
  return 1 + content_tag(options).size();
}
constexpr std::size_t TEXT_KEEP = 4;  // "_seq"

// Writes the files under `stem`, never over an existing file. When another program takes one of
// the names meanwhile, what this attempt wrote is removed and all of them move on to the next
// free stem, so the files of one antibody keep sharing a stem. Returns the files written.
int _write_files(const fs::path& folder, std::string stem, std::string_view base,
                 const std::vector<std::string>& exts, const std::vector<FileBytes>& files,
                 const Stems& stems, std::vector<std::string>& failures) {
  constexpr int ATTEMPTS = 100;
  for (int attempt = 1;; ++attempt) {
    std::vector<fs::path> written;
    bool taken = false;
    for (const auto& [ext, bytes] : files) {
      const fs::path path = folder / u8_path(stem + ext);
      try {
        write_new_file(path, bytes);
        written.push_back(path);
      } catch (const FileError& e) {
        if (e.code() == std::errc::file_exists && attempt < ATTEMPTS) {
          taken = true;
          break;
        }
        failures.push_back(e.what());
      }
    }
    if (!taken) return static_cast<int>(written.size());
    std::error_code ignored;
    for (const auto& p : written) fs::remove(p, ignored);
    stem = stems.next(folder, base, exts);
  }
}

// The bytes of an antibody's pictures, SVG first, PDF last; a picture that cannot be made is a
// failure.
std::vector<FileBytes> _picture_bytes(const Scene& scene, const fs::path& folder,
                                      const std::string& stem, const ExportFormats& formats,
                                      const ExportOptions& options,
                                      const PictureEncoders& encoders,
                                      std::vector<std::string>& failures) {
  const bool transparent = wants_transparent(options);
  std::vector<FileBytes> files;
  const auto encode = [&](const char* ext, const auto& encoder, const auto& call) {
    try {
      if (!encoder) throw std::runtime_error(std::string("no encoder available for ") + ext);
      files.emplace_back(ext, call());
    } catch (const std::exception& e) {
      // Encoder messages need the file they were for.
      failures.push_back(FileError(folder / u8_path(stem + ext), e.what()).what());
    }
  };
  if (formats.svg) files.emplace_back(".svg", scene_to_svg(scene, 28, transparent));
  if (formats.png)
    encode(".png", encoders.png,
           [&] { return encoders.png(scene, EXPORT_PNG_SCALE, transparent); });
  if (formats.pdf) encode(".pdf", encoders.pdf, [&] { return encoders.pdf(scene); });
  return files;
}

std::string _text_base(const ProjectRecord& project, const AntibodyRecord& antibody) {
  return safe_filename(project.name + "_" + antibody.name + "_seq");
}

}  // namespace

std::string safe_filename(std::string_view name) {
  static const RE2 unsafe("[^\\p{L}\\p{N}_.\\- ]");
  std::string s(name);
  RE2::GlobalReplace(&s, unsafe, "_");
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "map";
  const auto e = s.find_last_not_of(' ');
  s = s.substr(b, e - b + 1);
  // A device name would be no file on Windows, whatever follows it ("CON.svg").
  if (is_device_name(s))
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(std::min(s.find('.'), s.size())), '_');
  return s;
}

std::string export_stem(const ProjectRecord& project, const AntibodyRecord& antibody,
                        const ExportOptions& options) {
  return safe_filename(project.name + "_" + antibody.name + "_" + content_tag(options));
}

std::string free_stem(const fs::path& folder, std::string_view stem,
                      const std::vector<std::string>& exts, std::set<std::string>& used,
                      std::size_t keep) {
  const auto taken = [&](const std::string& candidate) {
    if (used.count(candidate)) return true;
    for (const auto& ext : exts)
      if (_exists(folder / u8_path(candidate + ext))) return true;
    return false;
  };
  keep = std::min(keep, stem.size());
  const std::string_view head = stem.substr(0, stem.size() - keep);
  const std::string tail(stem.substr(stem.size() - keep));
  std::size_t ext_size = 0;
  for (const auto& ext : exts) ext_size = std::max(ext_size, ext.size());
  // The head gives way so that head, tail, number and the longest extension fit one name.
  const auto named = [&](const std::string& number) {
    std::string end = tail;
    end += number;
    std::string name = fit_name(head, end + std::string(ext_size, '.'));
    name += end;
    return name;
  };
  std::string candidate = named("");
  for (int n = 2; taken(candidate); ++n) {
    std::string number = "_";
    number += std::to_string(n);
    candidate = named(number);
  }
  used.insert(candidate);
  return candidate;
}

int export_one(const ProjectRecord& project, const AntibodyRecord& antibody, const fs::path& folder,
               bool png, bool svg, std::set<std::string>& used, const ExportOptions& options,
               const ProjectColors& colors, const PngEncoder& encode_png,
               std::vector<std::string>* failures) {
  if (!png && !svg) return 0;
  const std::optional<Scene> scene = _export_scene(antibody, options, colors);
  if (!scene) return 0;
  const auto exts = _picture_exts(png, svg);
  const std::string base = export_stem(project, antibody, options);
  const Stems stems{used, nullptr, _picture_keep(options)};
  const std::string stem = stems.next(folder, base, exts);
  std::vector<std::string> lost;
  const auto files = _picture_bytes(*scene, folder, stem, {png, svg, false, false}, options,
                                    {encode_png, {}}, lost);
  const int n = _write_files(folder, stem, base, exts, files, stems, lost);
  if (failures) failures->insert(failures->end(), lost.begin(), lost.end());
  return n;
}

int export_txt_one(const ProjectRecord& project, const AntibodyRecord& antibody, const fs::path& folder,
                   std::set<std::string>& used, std::vector<std::string>* failures) {
  const std::string text = export_txt_text(antibody.name, antibody.chains);
  if (text.empty()) return 0;
  const std::string base = _text_base(project, antibody);
  const Stems stems{used, nullptr, TEXT_KEEP};
  std::vector<std::string> lost;
  const int n = _write_files(folder, stems.next(folder, base, {".txt"}), base, {".txt"},
                             {{".txt", text}}, stems, lost);
  if (failures) failures->insert(failures->end(), lost.begin(), lost.end());
  return n;
}

ExportResult export_antibodies(const std::vector<ExportItem>& items, const fs::path& folder,
                               const ExportFormats& formats, const ExportOptions& options,
                               const PictureEncoders& encoders,
                               const std::function<ProjectColors(const ProjectRecord&)>& colors_of,
                               const ExportControl& control) {
  struct Job {
    const ProjectRecord* project;
    const AntibodyRecord* antibody;
    const ProjectColors* colors = nullptr;
    std::optional<Scene> scene;
    std::string text;
    std::string stem, text_stem;  // "" when there is nothing to write
    bool begun = false;
    int written = 0;
    std::vector<std::string> failures;
  };
  ExportResult result;
  const bool pictures = formats.png || formats.svg || formats.pdf;
  const auto exts = _picture_exts(formats.png, formats.svg, formats.pdf);
  std::set<std::string> picture_stems, text_stems;
  std::mutex picture_lock, text_lock, progress_lock;
  const Stems picture_names{picture_stems, &picture_lock, _picture_keep(options)},
      text_names{text_stems, &text_lock, TEXT_KEEP};
  std::map<const ProjectRecord*, ProjectColors> resolved;
  const unsigned threads = control.threads ? std::min(control.threads, worker_pool().concurrency())
                                           : worker_pool().concurrency();
  // Pictures are made on at most four in five of the threads: each holds a page image of
  // several MiB, and the threads left over deflate those pages' pieces, so a run takes no
  // longer with a fifth less memory.
  const unsigned writers = std::max(1u, threads - threads / 5);
  const auto stopped = [&] { return control.stop && control.stop->load(); };
  const int total = static_cast<int>(items.size());
  int done = 0;

  // In slices, so that only a slice's Scenes are held at a time.
  const std::size_t SLICE = std::max<std::size_t>(64, 8 * threads);
  for (std::size_t from = 0; from < items.size() && !result.stopped; from += SLICE) {
    std::vector<Job> jobs;
    for (std::size_t i = from; i < std::min(items.size(), from + SLICE); ++i) {
      const auto& [project, antibody] = items[i];
      if (project == nullptr || antibody == nullptr) continue;
      auto it = resolved.find(project);
      if (it == resolved.end())
        it = resolved.emplace(project, colors_of ? colors_of(*project) : project_colors(*project))
                 .first;
      jobs.push_back({project, antibody, &it->second});
    }
    // Build every map of the slice, then decide the names in order, then write.
    const auto build = [&](std::size_t i) {
      Job& job = jobs[i];
      if (stopped()) return;
      if (pictures) job.scene = _export_scene(*job.antibody, options, *job.colors);
      if (formats.txt) job.text = export_txt_text(job.antibody->name, job.antibody->chains);
    };
    parallel_for(jobs.size(), build, threads);
    for (auto& job : jobs) {
      if (job.scene)
        job.stem =
            picture_names.next(folder, export_stem(*job.project, *job.antibody, options), exts);
      if (!job.text.empty())
        job.text_stem = text_names.next(folder, _text_base(*job.project, *job.antibody), {".txt"});
    }
    const auto write = [&](std::size_t i) {
      Job& job = jobs[i];
      if (stopped()) return;
      job.begun = true;
      if (job.scene) {
        const auto files =
            _picture_bytes(*job.scene, folder, job.stem, formats, options, encoders, job.failures);
        job.scene.reset();
        job.written +=
            _write_files(folder, job.stem, export_stem(*job.project, *job.antibody, options), exts,
                         files, picture_names, job.failures);
      }
      if (!job.text_stem.empty())
        job.written += _write_files(folder, job.text_stem, _text_base(*job.project, *job.antibody),
                                    {".txt"}, {{".txt", job.text}}, text_names, job.failures);
      if (control.progress) {
        const std::lock_guard<std::mutex> hold(progress_lock);
        control.progress(++done, total);
      }
    };
    parallel_for(jobs.size(), write, writers);
    for (auto& job : jobs) {
      if (!job.begun) {
        result.stopped = true;
        continue;
      }
      result.saved += job.written;
      if (job.written == 0) ++result.skipped;
      for (auto& f : job.failures) result.failures.push_back(std::move(f));
    }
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
