#pragma once

// The two text-and-box blocks of a structure map, laid out once for all back ends: the
// sequence panel under the map and the legend box. Each back end passes its own character
// advance and font sizes (only it knows its fonts) and shifts the operations into place.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/draw/drawop.h"
#include "core/draw/scene.h"

namespace mobrik {

/// Colours of one highlight kind: its residue cell and swatch, its summary text, its prefix.
struct HighlightStyle {
  HighlightKind kind;
  std::string_view fill;  ///< `HL_FILL`: cell and swatch
  std::string_view text;  ///< `HL_TEXT`: summary line
};

inline constexpr HighlightStyle HL_STYLES[] = {
    {HighlightKind::kih, "#ffd54f", "#7a5c00"},
    {HighlightKind::fc_null, "#ff8a80", "#c62828"},
    {HighlightKind::ds_scfv, "#4dd0e1", "#00838f"},
    {HighlightKind::cl_ss, "#b39ddb", "#5e35b1"},
};

/// Radius of a payload bead's inner circle in the legend, relative to the outer one.
inline constexpr double ADC_LEGEND_INNER_RATIO = 0.42;

/// One group of the summary line: its highlight kind and its text ("KiH knob: T366W").
struct SummaryChunk {
  Kind<HighlightKind> kind;
  std::string text;
  bool operator==(const SummaryChunk&) const = default;
};

/// The summary-line chunks of a chain's highlights: knob, hole, Fc-null, ds-scFv and CH1-CL
/// groups in that order, each only when it has labels.
std::vector<SummaryChunk> summary_chunks(const std::vector<Highlight>& highlights);

/// How a back end measures the sans texts of a chain's heading line.
struct TextMeasure {
  /// The width of `text` at `size` in the back end's sans font, bold or regular.
  std::function<double(std::string_view text, double size, bool bold)> width;
  /// The least room between the end of one heading text and the start of the next.
  double min_gap = 0;
};

/// Character cells before a panel's residue lines: the widest chain position among `sequences`
/// (their lines start with it) and one space.
int seq_gutter_chars(const std::vector<SequenceEntry>& sequences);

/// An upper bound of the width of `text` in a common bold sans face at `size`, from a table of
/// per-character advances (DejaVu Sans Bold); for back ends that cannot measure, such as SVG,
/// whose viewer picks the font. Characters outside the table count as the widest letter.
double sans_bold_width(std::string_view text, double size);

/// The sequence panel of `sequences`, in pixels y down with the origin at the panel's top-left:
/// per chain a heading, the architecture line, the summary, then `wrap` residues a line with
/// domain labels above and domain bars below. `cw` is the back end's monospace advance.
/// The heading's texts are spaced in monospace columns; with a `measure`, a text that would
/// end closer than its `min_gap` to the next text's column starts that text one column after
/// its measured end instead (the page widens with it).
DrawBlock layout(const std::vector<SequenceEntry>& sequences, double cw, double fs_mono,
                 double fs_sans, double fs_label, double bar_h, double gap, int wrap,
                 const TextMeasure& measure = {});

/// The legend box of `entries` (its first operation is the box itself), in pixels y down with
/// the origin at the box's top-left. `cw` only sizes the box; `font` is the texts' family key.
DrawBlock legend_layout(const std::vector<LegendEntry>& entries, double cw, double fs, double pad,
                        double sw, double line_h, std::string_view font = "sans");

}  // namespace mobrik
