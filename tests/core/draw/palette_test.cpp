#include "core/draw/palette.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mobrik {
namespace {

TEST(Palette, TablesInTheirOrder) {
  ASSERT_EQ(PALETTE.size(), 14u);
  EXPECT_EQ(PALETTE.entries.front().key, "CH1");
  EXPECT_EQ(PALETTE.entries.back().key, "Linker");
  EXPECT_EQ(PALETTE.at("CH3_hole"), "#8fd0f5");
  EXPECT_FALSE(PALETTE.find("Hinge").has_value());
  EXPECT_THROW(PALETTE.at("Hinge"), std::out_of_range);
  EXPECT_EQ(FV_CYCLE[2].light, "#ef9a9a");
  EXPECT_EQ(PRESET_COLORS[2], "#9e9d24");
  EXPECT_EQ(font_family("serif")->svg, "'Times New Roman',Georgia,serif");
  EXPECT_FALSE(font_family("cursive").has_value());
  EXPECT_FALSE(font_family(std::nullopt).has_value());
}

TEST(Palette, Lighten) {
  struct Case {
    const char* color;
    double amount;
    const char* want;
  };
  const Case cases[] = {
      {"#000000", 0.62, "#9e9e9e"}, {"#ffffff", 0.62, "#ffffff"}, {"#808080", 0.62, "#cecece"},
      {"#2e7d32", 0.5, "#96be98"},  {"#2E7D32", 0.5, "#96be98"},  {"#2e7d32", 0.62, "#afcdb1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.color);
    EXPECT_EQ(lighten(c.color, c.amount), c.want);
  }
  EXPECT_EQ(lighten("#000000"), "#9e9e9e");
  for (const char* bad : {"#fff", "000000", "#gggggg", ""})
    EXPECT_THROW(lighten(bad), std::invalid_argument) << bad;
}

TEST(Palette, TextOn) {
  struct Case {
    const char* fill;
    const char* ink;
  };
  const Case cases[] = {
      {"#9e9d24", "#333333"},  // listed dark, but white reads at only 2.9:1 there
      {"#00838f", "#ffffff"},  // listed dark, and white reads at 4.5:1
      {"#e6ee9c", "#333333"}, {"#7f7f7f", "#ffffff"}, {"#808080", "#333333"},
      {"#e8483c", "#ffffff"}, {"#43a047", "#ffffff"}, {"#39ff14", "#333333"},
      {"#fff", "#333333"},     // unreadable
      {"#16308C", "#ffffff"},  // not listed in capitals, dark by brightness
      {"", "#333333"},        {"#zzzzzz", "#333333"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fill);
    EXPECT_EQ(text_on(c.fill), c.ink);
  }
}

TEST(Palette, ContrastRatioByTheWcagFormula) {
  struct Case {
    const char* a;
    const char* b;
    double ratio;
  };
  // Reference values of the WCAG 2 relative-luminance formula.
  const Case cases[] = {
      {"#ffffff", "#000000", 21.0}, {"#000000", "#ffffff", 21.0}, {"#777777", "#ffffff", 4.48},
      {"#cccccc", "#ffffff", 1.61}, {"#39ff14", "#ffffff", 1.36}, {"#2f7fd0", "#ffffff", 4.14},
      {"#fff", "#000", 21.0},       {"#abcdef", "#abcdef", 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    ASSERT_TRUE(contrast_ratio(c.a, c.b));
    EXPECT_NEAR(*contrast_ratio(c.a, c.b), c.ratio, 0.005);
  }
  EXPECT_FALSE(contrast_ratio("white", "#000000"));
  EXPECT_FALSE(contrast_ratio("#ffffff", ""));
}

TEST(Palette, ReadableOnKeepsLegibleColoursAndDarkensLightOnes) {
  // Legible colours come back as the very same string, the short form included.
  for (const char* keep : {"#2f7fd0", "#c62828", "#555", "#16308C", "#333333"})
    EXPECT_EQ(readable_on(keep), keep);
  for (const char* light : {"#cccccc", "#39ff14", "#a5d6a7", "#e6ee9c", "#ffffff"}) {
    SCOPED_TRACE(light);
    const std::string ink = readable_on(light);
    EXPECT_NE(ink, light);
    EXPECT_GE(*contrast_ratio(ink, BACKGROUND), MIN_TEXT_CONTRAST);
    // Darkened just enough: one step less would not do.
    const auto a = *parse_color(light), b = *parse_color(ink);
    EXPECT_LE(b.r, a.r);
    EXPECT_LE(b.g, a.g);
    EXPECT_LE(b.b, a.b);
    EXPECT_LT(*contrast_ratio(ink, BACKGROUND), MIN_TEXT_CONTRAST + 0.2);
  }
  // The grey hinge label keeps grey; the neon linker label stays green.
  const auto grey = *parse_color(readable_on("#cccccc"));
  EXPECT_TRUE(grey.r == grey.g && grey.g == grey.b);
  const auto green = *parse_color(readable_on("#39ff14"));
  EXPECT_GT(green.g, 2 * green.r);
  // On a dark ground a dark colour is lightened instead.
  const std::string on_dark = readable_on("#16308c", "#24282e");
  EXPECT_GE(*contrast_ratio(on_dark, "#24282e"), MIN_TEXT_CONTRAST);
  EXPECT_GT(parse_color(on_dark)->b, 0x8c);
  EXPECT_EQ(readable_on("not a colour"), "not a colour");
}

// Every fill a capsule, bar or swatch can take from the house tables, with the light shades
// that user colours get for their VLs.
std::vector<std::string> house_fills() {
  std::vector<std::string> out;
  for (const auto& e : PALETTE) out.emplace_back(e.color);
  out.emplace_back(UNKNOWN_FILL);
  for (const auto& f : FV_CYCLE) {
    out.emplace_back(f.dark);
    out.emplace_back(f.light);
  }
  for (auto c : PRESET_COLORS) {
    out.emplace_back(c);
    out.push_back(lighten(c));
  }
  return out;
}

TEST(Palette, EveryHouseFillTakesALegibleInkAndALegibleLabelColour) {
  for (const std::string& fill : house_fills()) {
    SCOPED_TRACE(fill);
    EXPECT_GE(*contrast_ratio(text_on(fill), fill), MIN_TEXT_CONTRAST);
    EXPECT_GE(*contrast_ratio(readable_on(fill), BACKGROUND), MIN_TEXT_CONTRAST);
  }
}

}  // namespace
}  // namespace mobrik
