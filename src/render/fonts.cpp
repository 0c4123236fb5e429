#include "render/fonts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QString>
#include <QStringList>

#include "render/qt_app.h"

namespace mobrik {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view BOLD_SANS[] = {
    "DejaVuSans-Bold.ttf", "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans-Bold.ttf",
    "LiberationSans-Bold.ttf", "/usr/share/fonts/liberation-sans-fonts/LiberationSans-Bold.ttf",
    "arialbd.ttf"};
constexpr std::string_view SANS[] = {
    "DejaVuSans.ttf", "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf", "arial.ttf"};
constexpr std::string_view SERIF[] = {
    "DejaVuSerif.ttf", "LiberationSerif-Regular.ttf",
    "/usr/share/fonts/liberation-serif-fonts/LiberationSerif-Regular.ttf", "times.ttf"};
constexpr std::string_view BOLD_SERIF[] = {
    "DejaVuSerif-Bold.ttf", "LiberationSerif-Bold.ttf",
    "/usr/share/fonts/liberation-serif-fonts/LiberationSerif-Bold.ttf", "timesbd.ttf"};
constexpr std::string_view MONO[] = {"DejaVuSansMono.ttf",
                                     "/usr/share/fonts/dejavu-sans-mono-fonts/DejaVuSansMono.ttf",
                                     "consola.ttf", "cour.ttf"};
constexpr std::string_view BOLD_MONO[] = {
    "DejaVuSansMono-Bold.ttf", "LiberationMono-Bold.ttf",
    "/usr/share/fonts/liberation-mono-fonts/LiberationMono-Bold.ttf", "courbd.ttf"};

bool _is_bold(FontList list) {
  return list == FontList::bold_sans || list == FontList::bold_serif || list == FontList::bold_mono;
}

QString _qpath(const fs::path& p) {
#ifdef _WIN32
  return QString::fromStdWString(p.wstring());
#else
  return QString::fromStdString(p.string());
#endif
}

std::string _file_key(std::string name) {
#ifdef _WIN32
  // File names are not case-sensitive there.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
#endif
  return name;
}

std::string _env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The operating system's font folders, most personal first.
std::vector<fs::path> _system_font_dirs() {
  std::vector<fs::path> dirs;
#if defined(_WIN32)
  if (auto w = _env("WINDIR"); !w.empty()) dirs.push_back(fs::path(w) / "Fonts");
  if (auto l = _env("LOCALAPPDATA"); !l.empty())
    dirs.push_back(fs::path(l) / "Microsoft" / "Windows" / "Fonts");
#elif defined(__APPLE__)
  if (auto h = _env("HOME"); !h.empty()) dirs.push_back(fs::path(h) / "Library" / "Fonts");
  dirs.emplace_back("/Library/Fonts");
  dirs.emplace_back("/System/Library/Fonts");
#else
  const std::string home = _env("HOME");
  const std::string data_home = _env("XDG_DATA_HOME");
  if (!data_home.empty()) dirs.push_back(fs::path(data_home) / "fonts");
  else if (!home.empty()) dirs.push_back(fs::path(home) / ".local" / "share" / "fonts");
  if (!home.empty()) dirs.push_back(fs::path(home) / ".fonts");
  std::string data_dirs = _env("XDG_DATA_DIRS");
  if (data_dirs.empty()) data_dirs = "/usr/local/share:/usr/share";
  std::size_t from = 0;
  while (from <= data_dirs.size()) {
    const std::size_t to = std::min(data_dirs.find(':', from), data_dirs.size());
    if (to > from) dirs.push_back(fs::path(data_dirs.substr(from, to - from)) / "fonts");
    from = to + 1;
  }
#endif
  return dirs;
}

// File name → first file of that name in the system font folders (walked once per process:
// the folders do not change while a render runs, and walking them is the slow part).
const std::map<std::string, fs::path>& _system_font_index() {
  static const std::map<std::string, fs::path> index = [] {
    std::map<std::string, fs::path> idx;
    for (const auto& dir : _system_font_dirs()) {
      std::error_code ec;
      std::vector<fs::path> files;
      for (fs::recursive_directory_iterator
               it(dir, fs::directory_options::skip_permission_denied, ec),
           end;
           !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (it->is_regular_file(fec)) files.push_back(it->path());
      }
      std::sort(files.begin(), files.end());
      for (const auto& f : files) idx.emplace(_file_key(f.filename().string()), f);
    }
    return idx;
  }();
  return index;
}

std::mutex font_mutex;

// The family a font file registers as; empty when it does not load. Each file is registered
// with the font database only once per process.
QString _family_of(const fs::path& file) {
  static std::map<fs::path, QString> families;
  std::lock_guard lock(font_mutex);
  auto it = families.find(file);
  if (it != families.end()) return it->second;
  QString family;
  const int id = QFontDatabase::addApplicationFont(_qpath(file));
  if (id >= 0) {
    const QStringList names = QFontDatabase::applicationFontFamilies(id);
    if (!names.isEmpty()) family = names.front();
  }
  families.emplace(file, family);
  return family;
}

}  // namespace

std::span<const std::string_view> font_candidates(FontList list) {
  // In the order of FontList.
  static constexpr std::span<const std::string_view> LISTS[] = {BOLD_SANS,  SANS, SERIF,
                                                                BOLD_SERIF, MONO, BOLD_MONO};
  const auto i = static_cast<std::size_t>(list);
  return i < std::size(LISTS) ? LISTS[i] : LISTS[1];
}

std::optional<fs::path> resolve_font_file(std::string_view candidate) {
  if (candidate.empty()) return std::nullopt;
  const fs::path p{std::string(candidate)};
  std::error_code ec;
  if (p.has_parent_path()) {
    if (fs::is_regular_file(p, ec)) return p;
    return std::nullopt;
  }
  const fs::path here = fs::current_path(ec) / p;
  if (!ec && fs::is_regular_file(here, ec)) return here;
  const auto& index = _system_font_index();
  auto it = index.find(_file_key(p.string()));
  if (it != index.end()) return it->second;
  return std::nullopt;
}

QFont load_font(std::span<const std::string_view> candidates, int pixel_size, bool bold) {
  require_gui_app();
  const int px = std::max(1, pixel_size);
  for (const auto& c : candidates) {
    const auto file = resolve_font_file(c);
    if (!file) continue;
    const QString family = _family_of(*file);
    if (family.isEmpty()) continue;
    QFont f(family);
    f.setPixelSize(px);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
  }
  QFont f = QGuiApplication::font();
  f.setPixelSize(px);
  f.setWeight(bold ? QFont::Bold : QFont::Normal);
  return f;
}

QFont load_font(FontList list, int pixel_size) {
  return load_font(font_candidates(list), pixel_size, _is_bold(list));
}

FontList family_list(std::string_view key, bool bold) {
  if (key == "serif") return bold ? FontList::bold_serif : FontList::serif;
  if (key == "mono") return bold ? FontList::bold_mono : FontList::mono;
  return bold ? FontList::bold_sans : FontList::sans;
}

const QFont* FontCache::get(FontList list, double px) {
  if (!(px >= 1)) return nullptr;  // NaN too
  const int size = px >= MAX_FONT_PIXELS ? MAX_FONT_PIXELS : static_cast<int>(std::floor(px));
  const auto key = std::make_pair(list, size);
  auto it = _fonts.find(key);
  if (it == _fonts.end()) it = _fonts.emplace(key, load_font(list, size)).first;
  return &it->second;
}

}  // namespace mobrik
