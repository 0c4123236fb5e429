// mobrik-cli sheet: one stored layout sheet written as SVG or PNG, as the layout pane's save
// dialog writes it.

#include <algorithm>
#include <charconv>
#include <iostream>

#include "cli/cli.h"
#include "cli/history_args.h"
#include "core/base/file_error.h"
#include "core/base/file_names.h"
#include "core/draw/sheet_svg.h"
#include "core/export/sheet_tiles.h"
#include "render/render_pdf.h"
#include "render/render_png.h"
#include "render/sheet_png.h"

namespace mobrik::cli {
namespace {

constexpr int WIDTH_MIN = 600, WIDTH_MAX = 4000, WIDTH_DEFAULT = 1200;
constexpr double SHEET_PNG_SCALE = 2.0;

std::string _lower_ext(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

int _width(const std::string& text) {
  long long v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc::result_out_of_range)
    return text.size() && text[0] == '-' ? WIDTH_MIN : WIDTH_MAX;
  if (r.ec != std::errc() || r.ptr != text.data() + text.size())
    throw UsageError("--width: Sheet width must be a number (got '" + text + "')");
  return static_cast<int>(std::clamp<long long>(v, WIDTH_MIN, WIDTH_MAX));
}

}  // namespace

int cmd_sheet(const Args& args) {
  std::string history, project_key, layout_key, out, width_text;
  bool transparent = false, width_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (take_value(args, i, "--history", history) ||
        take_value(args, i, "--project", project_key) ||
        take_value(args, i, "--layout", layout_key) || take_value(args, i, "--output", out) ||
        take_value(args, i, "-o", out))
      continue;
    if (take_value(args, i, "--width", width_text)) {
      width_given = true;
      continue;
    }
    if (a == "--transparent") transparent = true;
    else throw UsageError("sheet: unexpected argument '" + a + "'");
  }
  if (history.empty()) throw UsageError("sheet: --history FILE is required");
  if (layout_key.empty()) throw UsageError("sheet: --layout ID|NAME is required");
  if (out.empty()) throw UsageError("sheet: -o OUT.svg|OUT.png|OUT.pdf is required");
  const std::string ext = _lower_ext(out);
  if (ext != ".svg" && ext != ".png" && ext != ".pdf")
    throw UsageError("sheet: the output must end in .svg, .png or .pdf, not '" + out + "'");
  // A name Windows cannot hold is refused here too, so the same command works on both.
  const std::string file = FileError::path_text(u8_path(out).filename());
  if (const auto fault = file_name_fault(file))
    throw UsageError("sheet: cannot save as '" + file + "': " + *fault);
  const int width = width_given ? _width(width_text) : WIDTH_DEFAULT;

  const auto store = open_history_readonly(history);
  const ProjectRecord* project =
      project_key.empty() ? nullptr : &find_project(*store, project_key);
  const LayoutMatch match = find_layout(*store, project, layout_key);
  const LayoutRecord& layout = *match.layout;
  const std::string name = layout.name;

  SceneCache cache;
  const SheetTiles tiles = layout_tiles(*match.project, layout, cache);
  std::string no_map;
  bool filled = false;
  for (const auto& t : tiles) {
    if (!t) continue;
    filled = true;
    if (!t->scene) no_map += (no_map.empty() ? "" : ", ") + t->name;
  }
  if (!filled) throw std::runtime_error("layout '" + name + "': This layout is empty.");

  const auto [rows, cols] = layout.grid();
  const SheetOptions opts = layout_sheet_options(layout, width, transparent, SHEET_PNG_SCALE);
  if (ext == ".svg") {
    save_layout_svg(tiles, rows, cols, u8_path(out), opts);
  } else {
    static int qt_argc = 1;
    static char qt_name[] = "mobrik-cli";
    static char* qt_argv[] = {qt_name, nullptr};
    const QuietQtMessages quiet;
    const auto app = ensure_gui_app(qt_argc, qt_argv);
    if (ext == ".pdf") save_layout_pdf(tiles, rows, cols, u8_path(out), opts, paper_for_locale());
    else save_layout_png(tiles, rows, cols, u8_path(out), opts);
  }
  if (!no_map.empty())
    std::cerr << "mobrik-cli: ⚠ No map for: " << visible(no_map)
              << " — those cells save with the name only.\n";
  std::cout << "Layout '" << visible(name) << "' saved to " << out << ".\n";
  finish_output();
  return 0;
}

}  // namespace mobrik::cli
