#pragma once

// The house colours of the structure map, the ink rule for labels on coloured capsules, the
// light-shade rule and the label font families of each back end. Colours are "#" and six
// lower-case hexadecimal digits and are always compared as exact strings.

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mobrik {

/// One key → colour pair of an ordered colour table.
struct ColorEntry {
  std::string_view key;
  std::string_view color;
};

/// An ordered, read-only key → colour table (order is part of its contract).
template <std::size_t N> struct ColorTable {
  std::array<ColorEntry, N> entries;

  /// The colour of `key`, or absent when the table has no such key.
  constexpr std::optional<std::string_view> find(std::string_view key) const {
    for (const auto& e : entries)
      if (e.key == key) return e.color;
    return std::nullopt;
  }
  /// The colour of `key`; throws std::out_of_range for an unknown key.
  constexpr std::string_view at(std::string_view key) const {
    if (auto c = find(key)) return *c;
    throw std::out_of_range("no palette entry for key");
  }
  constexpr bool contains(std::string_view key) const { return find(key).has_value(); }
  constexpr std::size_t size() const { return N; }
  constexpr auto begin() const { return entries.begin(); }
  constexpr auto end() const { return entries.end(); }
};

/// Fill of a domain subtype or drawing role.
inline constexpr ColorTable<14> PALETTE{{{
    {"CH1", "#2f7fd0"},
    {"CH2", "#2f7fd0"},
    {"CH3_knob", "#16308c"},
    {"CH3_hole", "#8fd0f5"},
    {"CH3", "#16308c"},
    {"CL", "#9aa0a6"},
    {"O", "#795548"},
    {"T", "#bcaaa4"},
    {"VL", "#a9d18e"},
    {"hinge", "#e69138"},
    {"Upper hinge", "#e69138"},
    {"scfv", "#e8483c"},
    {"linker", "#43a047"},
    {"Linker", "#39ff14"},
}}};

/// Fill of a subtype that has no `PALETTE` entry.
inline constexpr std::string_view UNKNOWN_FILL = "#cccccc";

/// A colour family of a variable-domain pair: the dark shade fills VH/VHH, the light one the VL.
struct FvFamily {
  std::string_view dark;
  std::string_view light;
};

/// The six families, handed out in this order and then again from the first.
inline constexpr std::array<FvFamily, 6> FV_CYCLE = {{
    {"#2e7d32", "#a5d6a7"},
    {"#6a1b9a", "#ce93d8"},
    {"#c62828", "#ef9a9a"},
    {"#00838f", "#80deea"},
    {"#ad1457", "#f48fb1"},
    {"#9e9d24", "#e6ee9c"},
}};

/// Fills that always take white ink.
inline constexpr std::array<std::string_view, 9> DARK_FILLS = {"#00838f", "#16308c", "#2e7d32",
                                                               "#2f7fd0", "#6a1b9a", "#795548",
                                                               "#9e9d24", "#ad1457", "#c62828"};

/// The preset colours of the colour picker (two rows of six) and of automatic drug colours.
inline constexpr std::array<std::string_view, 12> PRESET_COLORS = {
    "#2e7d32", "#7cb342", "#9e9d24", "#ef6c00", "#c62828", "#ad1457",
    "#d81b60", "#6a1b9a", "#00838f", "#00695c", "#4e342e", "#37474f"};

/// A label-style font family key with its font per vector and screen back end.
struct FontFamily {
  std::string_view key;     ///< "sans", "serif" or "mono"
  std::string_view name;    ///< what the style panel shows
  std::string_view svg;     ///< SVG font-family value
  std::string_view canvas;  ///< screen canvas family
};

inline constexpr std::array<FontFamily, 3> FONT_FAMILIES = {{
    {"sans", "Sans-serif", "Arial,Helvetica,sans-serif", "Arial"},
    {"serif", "Serif", "'Times New Roman',Georgia,serif", "Times New Roman"},
    {"mono", "Monospace", "'Courier New',monospace", "Courier New"},
}};

/// The family record of `key`, or absent for an absent or unknown key.
constexpr std::optional<FontFamily> font_family(std::optional<std::string_view> key) {
  if (!key) return std::nullopt;
  for (const auto& f : FONT_FAMILIES)
    if (f.key == *key) return f;
  return std::nullopt;
}

// Fallbacks for a key that is absent or unknown.
inline constexpr std::string_view SVG_NOTE_FONT_FALLBACK = "Arial,Helvetica,sans-serif";
inline constexpr std::string_view CANVAS_NOTE_FONT_FALLBACK = "Arial";
inline constexpr std::string_view SVG_SHEET_FONT_FALLBACK = "Helvetica, Arial, sans-serif";
inline constexpr std::string_view CANVAS_SHEET_FONT_FALLBACK = "Helvetica";

// Renderer defaults for a field a Scene element leaves out.
inline constexpr std::string_view DEFAULT_LINE_COLOR = "#e8483c";
inline constexpr double DEFAULT_LINE_WIDTH = 3;  // scene units
inline constexpr std::string_view DEFAULT_NOTE_INK = "#555";
inline constexpr std::string_view DEFAULT_TITLE_INK = "#333";
inline constexpr std::string_view SHAPE_OUTLINE = "#00000022";  // capsules, circles, stars
inline constexpr std::string_view BACKGROUND = "#ffffff";

/// `color` ("#rrggbb") blended toward white by `amount` (0..1), each channel truncated.
/// Throws std::invalid_argument for a malformed colour.
std::string lighten(std::string_view color, double amount = 0.62);

/// The ink for a label written on `fill`: "#ffffff" or "#333333". Never fails; anything
/// unreadable gets "#333333". A listed dark fill, else a brightness under one half, takes white
/// ink, unless white falls under `MIN_TEXT_CONTRAST` on it where dark ink does better (the
/// olive "#9e9d24" takes dark ink).
std::string text_on(std::string_view fill);

/// The least contrast (WCAG ratio) of any text to what it is written on.
inline constexpr double MIN_TEXT_CONTRAST = 3.0;

/// The WCAG contrast ratio of two colours (1 to 21, in either order), or absent when either is
/// not a colour `parse_color` reads; alpha is ignored.
std::optional<double> contrast_ratio(std::string_view a, std::string_view b);

/// `color` as the ink of a text on `background`: `color` itself (the same string) when it has
/// at least `min_ratio` contrast there, else `color` darkened (lightened on a dark background)
/// in steps of 1 % toward black (white) until it has, keeping its hue; anything unreadable is
/// returned as it is. This is how labels in a light domain's colour stay legible on the paper.
std::string readable_on(std::string_view color, std::string_view background = BACKGROUND,
                        double min_ratio = MIN_TEXT_CONTRAST);

/// Red, green, blue and alpha (0–255) of a colour.
struct Rgba {
  int r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

/// "#rgb", "#rrggbb" or "#rrggbbaa" (alpha last, as in SVG), either case; absent for anything
/// else. The one reader of hexadecimal colours that every back end uses.
std::optional<Rgba> parse_color(std::string_view color);

/// Red, green and blue of the "#rrggbb" that `color` starts with (either case; anything after
/// the seventh character is ignored, so "#00000022" reads as black), or absent.
std::optional<std::array<int, 3>> parse_rgb(std::string_view color);

/// True for a colour a user or a file may give: "#" and exactly six hexadecimal digits (either
/// case). Target and payload colours of any other form are ignored.
inline bool is_hex_color(std::string_view color) {
  return color.size() == 7 && parse_rgb(color).has_value();
}

}  // namespace mobrik
