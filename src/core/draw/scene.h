#pragma once

// The structure map as plain data. Assembly writes it; the renderers, the sequence panel, the
// layout sheets and the exports only read it. Coordinates are scene units with y growing upward
// and the origin on the molecule's centre line; angles are degrees, positive clockwise on screen.
// Every record is a plain aggregate, so copying a Scene is a cheap deep copy.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/kinds.h"

namespace mobrik {

/// A point or vector in scene units (y up).
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

inline Point operator+(Point a, Point b) {
  return {a.x + b.x, a.y + b.y};
}
inline Point operator-(Point a, Point b) {
  return {a.x - b.x, a.y - b.y};
}
inline Point operator*(double k, Point p) {
  return {k * p.x, k * p.y};
}
inline Point operator*(Point p, double k) {
  return {k * p.x, k * p.y};
}

/// The kinds a Scene spells in its files, each with one table of its file spellings.
enum class ConnectorType { line, curve };
enum class NoteKind { target, fc };
enum class NoteAnchor { start, middle, end };
enum class ShapeKind { circle, star };
enum class LegendShape { dot, adc };
enum class HighlightKind { kih, fc_null, ds_scfv, cl_ss };
enum class HighlightRole { knob, hole };

inline constexpr std::array<KindSpelling<ConnectorType>, 2> CONNECTOR_TYPES = {
    {{ConnectorType::line, "line"}, {ConnectorType::curve, "curve"}}};
inline constexpr std::array<KindSpelling<NoteKind>, 2> NOTE_KINDS = {
    {{NoteKind::target, "target"}, {NoteKind::fc, "fc"}}};
inline constexpr std::array<KindSpelling<NoteAnchor>, 3> NOTE_ANCHORS = {
    {{NoteAnchor::start, "start"}, {NoteAnchor::middle, "middle"}, {NoteAnchor::end, "end"}}};
inline constexpr std::array<KindSpelling<ShapeKind>, 2> SHAPE_KINDS = {
    {{ShapeKind::circle, "circle"}, {ShapeKind::star, "star"}}};
inline constexpr std::array<KindSpelling<LegendShape>, 2> LEGEND_SHAPES = {
    {{LegendShape::dot, "dot"}, {LegendShape::adc, "adc"}}};
inline constexpr std::array<KindSpelling<HighlightKind>, 4> HIGHLIGHT_KINDS = {
    {{HighlightKind::kih, "kih"},
     {HighlightKind::fc_null, "fc_null"},
     {HighlightKind::ds_scfv, "ds_scfv"},
     {HighlightKind::cl_ss, "cl_ss"}}};
inline constexpr std::array<KindSpelling<HighlightRole>, 2> HIGHLIGHT_ROLES = {
    {{HighlightRole::knob, "knob"}, {HighlightRole::hole, "hole"}}};

/// The spelling table of each kind.
constexpr const auto& kind_table(ConnectorType) {
  return CONNECTOR_TYPES;
}
constexpr const auto& kind_table(NoteKind) {
  return NOTE_KINDS;
}
constexpr const auto& kind_table(NoteAnchor) {
  return NOTE_ANCHORS;
}
constexpr const auto& kind_table(ShapeKind) {
  return SHAPE_KINDS;
}
constexpr const auto& kind_table(LegendShape) {
  return LEGEND_SHAPES;
}
constexpr const auto& kind_table(HighlightKind) {
  return HIGHLIGHT_KINDS;
}
constexpr const auto& kind_table(HighlightRole) {
  return HIGHLIGHT_ROLES;
}

/// A domain capsule (a stadium with a centred label). Drawn in list order after the connectors.
struct Glyph {
  double x = 0;  ///< centre, scene units
  double y = 0;
  double w = 50;           ///< length along the long axis
  double h = 25;           ///< thickness
  std::string fill;        ///< "#rrggbb"
  std::string label;       ///< domain subtype or "VHH"; "" when filtered out
  double angle = 0;        ///< degrees, clockwise on screen; the long axis runs along (cos, -sin)
  std::optional<int> sid;  ///< identity of the annotated segment drawn
  std::optional<Point> ldir;                ///< push direction of this glyph's antigen label
  std::optional<double> loff;               ///< distance of that label from the site's centre
  std::optional<Kind<NoteAnchor>> lanchor;  ///< start or end
  bool operator==(const Glyph&) const = default;
};

/// A straight line ("line": x0, y0, x1, y1) or quadratic Bézier ("curve": x0, y0, cx, cy, x1, y1).
struct Connector {
  Kind<ConnectorType> type;  ///< line or curve
  std::vector<double> pts;   ///< scene units
  std::string color;         ///< stroke colour
  double width = 0;          ///< stroke width, scene units
  bool operator==(const Connector&) const = default;
};

/// A filled circle (knob bump, payload bead), or with `kind` "star" a filled polygon whose
/// corners are `points` (x0, y0, x1, y1, …); a star has no centre or radius of its own.
struct Shape {
  double x = 0;  ///< centre, scene units
  double y = 0;
  double r = 0;  ///< radius, scene units
  std::string fill;
  Kind<ShapeKind> kind;                       ///< a circle, or a star (written to files only then)
  std::optional<std::vector<double>> points;  ///< star corners, scene coordinates
  bool operator==(const Shape&) const = default;
};

/// A free text label: an antigen label ("target") or the Fc effector tag ("fc").
struct Note {
  double x = 0;  ///< anchor point; the text is centred vertically on y
  double y = 0;
  std::string text;
  Kind<NoteKind> kind;  ///< target or fc
  std::string color;    ///< ink of both lines
  Kind<NoteAnchor> anchor = NoteAnchor::middle;
  std::optional<std::string> font;  ///< "sans", "serif" or "mono"
  std::optional<double> size;       ///< points, first line
  std::optional<std::string> sub;   ///< second, smaller line, e.g. "(VH-VL)"
  std::optional<double> sub_size;   ///< points, second line
  bool operator==(const Note&) const = default;
};

/// One key of the legend: a line sample (no shape), a dot, or a payload bead.
struct LegendEntry {
  std::string color;
  std::string text;
  std::optional<Kind<LegendShape>> shape;  ///< absent: a line sample
  std::optional<std::string> inner_color;  ///< only with adc
  bool operator==(const LegendEntry&) const = default;
};

/// A coloured span under the residues of the sequence panel, [start, end).
struct DomainSpan {
  int start = 0;
  int end = 0;
  std::string label;  ///< "VH", "CH1", "Linker", "Obscurin Ig1", "VHH", …
  std::string color;  ///< the fill of the domain's glyph
  bool operator==(const DomainSpan&) const = default;
};

/// A CDR of a V domain in the sequence panel: residues [start, end), "CDR1" … "CDR3", and the
/// colour of its domain.
struct CdrSpan {
  int start = 0;
  int end = 0;
  std::string name;
  std::string color;
  bool operator==(const CdrSpan&) const = default;
};

/// A marked residue of the sequence panel.
struct Highlight {
  int pos = 0;  ///< 0-based residue index
  Kind<HighlightKind> kind;
  std::string label;                        ///< "T366W", "VH44C", "C→A", …
  std::optional<Kind<HighlightRole>> role;  ///< only for kih
  bool operator==(const Highlight&) const = default;
};

/// The sequence-panel data of one input chain.
struct SequenceEntry {
  std::string name;                   ///< chain code
  std::string chain_name;             ///< "" when none
  std::string role;                   ///< "HC" or "LC", maybe with " · knob" / " · hole"
  std::string arch;                   ///< architecture string
  std::vector<std::string> targets;   ///< display form, "Anti-CD3"
  std::string seq;                    ///< residues, upper case
  std::vector<DomainSpan> domains;    ///< residue order
  std::vector<Highlight> highlights;  ///< ascending position
  std::vector<CdrSpan> cdrs;          ///< residue order
  bool operator==(const SequenceEntry&) const = default;
};

/// The structure map. Renderers draw connectors, glyphs, overlays, shapes, notes in that order,
/// each list in list order; title, legend and sequence panel lie outside the map area.
struct Scene {
  std::vector<Glyph> glyphs;
  std::vector<Connector> connectors;  ///< drawn behind the glyphs
  std::vector<Connector> overlays;    ///< drawn in front of the glyphs
  std::vector<Shape> shapes;
  std::vector<Note> notes;
  std::string title;                                    ///< "" for none
  std::optional<std::vector<LegendEntry>> legend;       ///< absent = null (filtered out)
  std::optional<std::vector<SequenceEntry>> sequences;  ///< absent = null (filtered out)
  bool operator==(const Scene&) const = default;
};

/// The style of the map's labels (or of a layout sheet's text roles). Absent = renderer default.
struct LabelStyle {
  std::optional<std::string> font;  ///< "sans", "serif" or "mono"
  std::optional<double> size;       ///< points
  bool operator==(const LabelStyle&) const = default;
};

/// The largest label size in points a style may ask for. Larger ones (a typo such as 1e62, a
/// damaged file) would only make pages too large for any back end to write.
inline constexpr double LABEL_SIZE_MAX = 1000;

/// True for a label size a style may use: above 0 and at most `LABEL_SIZE_MAX` (NaN is not).
constexpr bool label_size_ok(double size) {
  return size > 0 && size <= LABEL_SIZE_MAX;
}

/// What an export holds; every flag defaults to true.
struct ExportOptions {
  bool structure = true;      ///< false: no glyphs, lines, shapes, labels, legend or title
  bool sequences = true;      ///< false: no sequence panel
  bool domain_labels = true;  ///< false: glyphs keep their shapes, lose their text
  bool target_labels = true;  ///< false: no antigen labels
  bool fc_tag = true;         ///< false: no Fc effector tag
  bool legend = true;         ///< false: no legend
  bool seq_domains = true;    ///< false: no coloured domain spans in the panel
  bool seq_mutations = true;  ///< false: no highlighted residues in the panel
  bool seq_cdrs = true;       ///< false: no CDR marks in the panel
  bool operator==(const ExportOptions&) const = default;
};

/// The export defaults: all nine flags on.
inline constexpr ExportOptions EXPORT_DEFAULTS{};

// Module constants shared by all of assembly; lengths in scene units, angles in degrees.
inline constexpr double CAPW = 50, CAPH = 25;         // default glyph length and thickness
inline constexpr double FC_LONG = 52, FC_SHORT = 26;  // Fc glyphs and a C-terminal lone V
inline constexpr double FC_X = 18;                    // Fc columns stand at x = ±18
inline constexpr double CH2_Y = 32, CH3_Y = -18;
inline constexpr double FAB_X = 66, FAB_Y = 98;      // C-terminal module anchor (side × 66, −98)
inline constexpr std::string_view LINK = "#b9bdc4";  // grey of hinge lines
inline constexpr std::string_view FC_NULL_COLOR = "#c62828";  // Fc tag ink, silenced Fc
inline constexpr std::string_view FC_WT_COLOR = "#5f6368";    // Fc tag ink, wild-type Fc
inline constexpr double FAB_ROT = 45;
inline constexpr double FAB_COL = 24, FAB_ROW = 15;  // 2 × 2 domain grid of a Fab
inline constexpr double SS_IN = -12;                 // CH1–CL bond inset without a hinge line
inline constexpr double HINGE_CL_T = 0.3;
inline constexpr double HINGE_LEN = 50;
inline constexpr double INS_COL = 96;
inline constexpr double SCFV_BEND = 16;
inline constexpr double LINE_W = 2.8;
inline constexpr double DS_SCFV_W = 4.8;
inline constexpr double TARGET_OUT = 60;
inline constexpr double FV_MERGE = 50;
inline constexpr double TANDEM_LINK = 36;
inline constexpr double PROX_FAB_ANG = 70;
inline constexpr Point TANDEM_LABEL_DIR{0.85, -0.45};  // x is multiplied by the side
inline constexpr double TANDEM_LABEL_OFF = 56;
inline constexpr Point TANDEM_TIP_LABEL_DIR{-0.25, 1.0};
inline constexpr double TANDEM_TIP_LABEL_OFF = 40;
inline constexpr double SCFV_ARM_LABEL_OFF = 60;
inline constexpr double ADC_OUT = 22;
inline constexpr double ADC_GAP = 11;
inline constexpr double ADC_ICON_R = 7.2, ADC_ICON_INNER_R = 3.0;
inline constexpr double ADC_LINKER_LEN = 16;
inline constexpr double ADC_HINGE_LINKER_LEN = 10;
inline constexpr double ADC_LINE_W = 2;
/// Site domain names read as "CH2".
inline constexpr std::array<std::string_view, 3> ADC_DOMAIN_ALIAS = {"Fc", "Fc(CH2/CH3)",
                                                                     "Fc (CH2/CH3)"};
/// Bead direction of a CL site on a chain that also carries CH2: (−sin 45°, −cos 45°).
inline constexpr Point CL_ON_HEAVY_DIR{-0.70710678118654752, -0.70710678118654752};
/// Heights above the CH2 tops of the two heavy–heavy hinge bonds.
inline constexpr std::array<double, 2> HINGE_BOND_OFFSETS = {6, 20};
/// Height above the CH2 top of each hinge cysteine's bond.
struct HingeCysOffset {
  std::string_view domain;
  double offset;
};
inline constexpr std::array<HingeCysOffset, 3> HINGE_CYS_OFFSET = {
    {{"Hinge 1", 50 * (1 - 0.3)}, {"Hinge 2", 20}, {"Hinge 3", 6}}};
/// Conjugation sites whose native bond is removed.
inline constexpr std::array<std::string_view, 4> NATIVE_BOND_DOMAINS = {"CL", "Hinge 1", "Hinge 2",
                                                                        "Hinge 3"};

// The primitive emitters through which assembly writes glyphs and lines.

/// `v` divided by its length; (0, 0) stays (0, 0).
Point unit_vector(Point v);

/// The box (min x, min y, max x, max y) a note's text is estimated to fill, scene units, y up:
/// 8 × size / 13 units a character of the first line and 6 of the second, placed by the
/// anchor, 11 × size / 13 above and below y, and 16 more below with a second line.
std::array<double, 4> note_box(const Note& n);

/// The optional parts of a glyph, written only when given.
struct GlyphExtras {
  std::optional<int> sid;
  std::optional<Point> ldir;
  std::optional<double> loff;
  std::optional<Kind<NoteAnchor>> lanchor;
};

/// Appends a glyph centred at `p` to `scene.glyphs`.
void add_glyph(Scene& scene, Point p, std::string_view fill, std::string_view label,
               double w = CAPW, double h = CAPH, double angle = 0, GlyphExtras extras = {});

/// Inserts a line at the front of `scene.connectors`, behind every connector already there.
void add_link(Scene& scene, Point a, Point b, std::string_view color = LINK, double width = 5);

/// Appends a disulfide line (`PALETTE` "hinge") to the end of `scene.connectors`.
void add_disulfide(Scene& scene, Point a, Point b, double width = LINE_W);

/// The Scene as JSON text with exactly the model's keys in the model's order; absent optional
/// fields are left out, a filtered-out `legend` or `sequences` is null. `indent` < 0: one line.
std::string scene_to_json(const Scene& scene, int indent = 2);

}  // namespace mobrik

// Scene model complete.
