#pragma once

// The vector back end: a map (or a layout sheet) as a one-page PDF through the same painter as
// the PNG, so it shows the same picture with its text kept as text (selectable, searchable).
// The picture is fitted onto an A4 or Letter page inside fixed margins.

#include <filesystem>
#include <string>

#include <QByteArray>
#include <QLocale>
#include <QPagedPaintDevice>

#include "core/draw/layoutsheet.h"
#include "core/draw/scene.h"

namespace mobrik {

enum class Paper { a4, letter };

/// Letter where the locale measures in US units, A4 everywhere else.
Paper paper_for_locale(const QLocale& locale = QLocale::system());

/// The margin left free on every side of the page, in points.
inline constexpr double PDF_MARGIN_PT = 36;

/// The map of `scene` with its legend and sequence panel, fitted into the page's margins
/// (as large as fits, centred across, from the top margin down). Needs a QGuiApplication;
/// throws std::runtime_error when there is nothing to draw.
QByteArray render_pdf(const Scene& scene, Paper paper);

/// `render_pdf` as bytes, for the batch export's PDF encoder (safe in any thread).
std::string scene_pdf_bytes(const Scene& scene, Paper paper);

/// Paints the map of `scene` as `render_pdf` lays it out onto one page of `device` (a printer
/// or a PDF writer, its page layout and resolution as set), fitted inside PDF_MARGIN_PT of the
/// page's edges. Opens and ends a painter on `device`. Throws std::runtime_error when there is
/// nothing to draw (and then paints nothing).
void paint_map_page(const Scene& scene, QPagedPaintDevice& device);

/// `render_pdf` written to `path`, replacing any file there through a temporary file in the
/// same folder. Throws std::runtime_error ("<path>: <reason>"); no partial file is left.
void save_pdf(const Scene& scene, const std::filesystem::path& path, Paper paper);

/// A layout sheet on one page, fitted as a map is: the grid, captions and legend as vector
/// operations, every tile's map painted by the map's painter into its box at the sheet scale
/// (never as an image). `opts.width` sets the layout; scale and transparency are not used.
QByteArray render_layout_sheet_pdf(const SheetTiles& tiles, int rows, int cols,
                                   const SheetOptions& opts, Paper paper);

/// Paints the sheet as `render_layout_sheet_pdf` lays it out onto one page of `device` (a
/// printer or a PDF writer, its page layout and resolution as set), fitted inside PDF_MARGIN_PT
/// of the page's edges. Opens and ends a painter on `device`; safe in any thread. Throws
/// std::runtime_error when the sheet is empty (and then paints nothing).
void paint_layout_sheet_page(const SheetTiles& tiles, int rows, int cols, const SheetOptions& opts,
                             QPagedPaintDevice& device);

/// `render_layout_sheet_pdf` written to `path` as `save_pdf` writes.
void save_layout_pdf(const SheetTiles& tiles, int rows, int cols, const std::filesystem::path& path,
                     const SheetOptions& opts, Paper paper);

}  // namespace mobrik
