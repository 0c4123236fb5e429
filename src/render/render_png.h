#pragma once

// The raster back end: a Scene drawn into an RGBA image at a scale factor and saved as PNG.
// The page is the SVG page multiplied by the scale, drawn directly at the target resolution.
// Works headless: ensure_gui_app() picks the offscreen platform when none is configured.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <QByteArray>
#include <QFont>
#include <QGuiApplication>
#include <QImage>

#include "core/scene.h"

namespace mobrik {

/// A QGuiApplication for the raster back end when none exists yet (nullptr when one does),
/// on the "offscreen" platform unless QT_QPA_PLATFORM names another (it then sets that variable
/// for this process), so rendering needs no display. The caller keeps it alive while rendering;
/// `argc` and `argv` must outlive it.
/// Throws std::runtime_error when a non-GUI Qt application already exists.
std::unique_ptr<QGuiApplication> ensure_gui_app(int& argc, char** argv);

/// While alive, Qt's own notes and warnings (platform and font chatter) are dropped, so a
/// command that succeeds writes nothing to standard error; critical and fatal messages still
/// get through. For command-line front ends; the previous handler comes back on destruction.
class QuietQtMessages {
 public:
  QuietQtMessages();
  ~QuietQtMessages();
  QuietQtMessages(const QuietQtMessages&) = delete;
  QuietQtMessages& operator=(const QuietQtMessages&) = delete;

 private:
  QtMessageHandler _before;
};

/// The font candidate lists, each tried from left to right.
enum class FontList { bold_sans, sans, serif, bold_serif, mono, bold_mono };

/// The candidate file names of `list`: bare names, or full paths tried only where they stand.
std::span<const std::string_view> font_candidates(FontList list);

/// Where a font candidate lives: a bare file name is looked for in the working folder and then
/// in the system's font folders; any other path is tried as it stands. Absent when not found.
std::optional<std::filesystem::path> resolve_font_file(std::string_view candidate);

/// The first candidate that loads, at `pixel_size` pixels, bold when `bold`; the application's
/// default font at that size when none loads (failed candidates are skipped silently).
/// Needs a QGuiApplication.
QFont load_font(std::span<const std::string_view> candidates, int pixel_size, bool bold);

/// `load_font` of a candidate list; the bold lists load bold.
QFont load_font(FontList list, int pixel_size);

/// The scene as an image of the SVG page times `scale` (pixels, y down): white, or fully
/// transparent when `transparent`. A page of no height (nothing to draw) gives a null image.
/// Needs a QGuiApplication (see ensure_gui_app); throws std::runtime_error without one, or when
/// the image is too large to allocate.
QImage render(const Scene& scene, double scale = 2.0, double margin = 28, bool transparent = false);

/// The PNG file of `image`: 8-bit RGB when every pixel is opaque, else RGBA (straight alpha).
/// Throws std::runtime_error for an empty image.
QByteArray encode_png(const QImage& image);

/// Renders with the default margin and writes the PNG to `path`, replacing any file there
/// through a temporary file in the same folder. Throws std::runtime_error ("<path>: <reason>")
/// when there is nothing to draw or the file cannot be written; no partial file is left.
void save_png(const Scene& scene, const std::filesystem::path& path, double scale = 2.0,
              bool transparent = false);

}  // namespace mobrik
