#pragma once
// The theme's steps, exposed for its tests.
#include <array>
#include <optional>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

#include "gui/theme.h"

class QMainWindow;

namespace mobrik::theme::detail {

inline constexpr int IND_SIZE = 14;  // the square box of the check-box indicator
inline constexpr int IND_GAP = 6;    // empty strip between the box and the text

/// The first of `families` that is installed (case-insensitive, a "[foundry]" suffix ignored),
/// else the last of `families`.
QString _pick(const std::vector<QString>& families, const QStringList& installed);

/// The tick's pixels (x, y) for an n x n box, without repeats, in drawing order.
std::vector<QPoint> _tick_pixels(int n);

/// Paints the indicator into `img` (at least n x n): an n x n square of `border` with a 1-pixel
/// rim, filled with `box` inside, and the tick in `tick` when given. The rest stays as it is.
void _paint(QImage& img, int n, const QColor& box, const QColor& border,
            const std::optional<QColor>& tick);

enum Indicator { OFF, ON, OFF_DIS, ON_DIS };

/// The four indicator images (20 x 14, index by Indicator), repainted in place from C; the
/// same objects for the whole run, so whatever shows them takes the new colours.
const std::array<QImage, 4>& _indicator_images(QMainWindow* root);

/// Installs the application style (Fusion under a proxy that draws the indicator images) unless
/// it is installed already. Returns true when it was installed by this call.
bool _install_checkbox(QMainWindow* root);

/// The generated style sheet for the current C and F.
QString _style_sheet();

}  // namespace mobrik::theme::detail
