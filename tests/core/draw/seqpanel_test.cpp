#include "core/draw/seqpanel.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/draw/palette.h"

namespace mobrik {
namespace {

// The SVG back end's parameters: cw 6.6, residues 11, headings 11, labels 9, bars 5, gap 3.
constexpr double CW = 6.6, FS_MONO = 11, FS_SANS = 11, FS_LABEL = 9, BAR_H = 5, GAP = 3;

DrawBlock svg_layout(const std::vector<SequenceEntry>& seqs, int wrap = 50) {
  return layout(seqs, CW, FS_MONO, FS_SANS, FS_LABEL, BAR_H, GAP, wrap);
}

// The column of line-start positions in front of the residues of a chain of `n` residues.
double gutter(std::size_t n) {
  return static_cast<double>(std::to_string(n).size() + 1) * CW;
}

std::vector<const DrawOp*> residue_lines(const DrawBlock& b) {
  std::vector<const DrawOp*> out;
  for (const auto& op : b.ops)
    if (op.residues) out.push_back(&op);
  return out;
}

std::vector<const DrawOp*> bars(const DrawBlock& b) {
  std::vector<const DrawOp*> out;
  for (const auto& op : b.ops)
    if (op.domain) out.push_back(&op);
  return out;
}
// The pointers lead into the block, so a temporary one is refused.
std::vector<const DrawOp*> bars(const DrawBlock&&) = delete;

std::vector<const DrawOp*> texts_in(const DrawBlock& b, const std::string& fill) {
  std::vector<const DrawOp*> out;
  for (const auto& op : b.ops)
    if (op.kind == DrawKind::text && op.fill == fill) out.push_back(&op);
  return out;
}

SequenceEntry bare(std::string name, std::string seq) {
  SequenceEntry e;
  e.name = std::move(name);
  e.seq = std::move(seq);
  return e;
}

TEST(SummaryChunks, GroupsByKindInFixedOrder) {
  const std::vector<Highlight> hl = {
      {10, "fc_null", "L234A", std::nullopt},    {20, "kih", "T366S", HighlightRole::hole},
      {30, "kih", "T366W", HighlightRole::knob}, {35, "fc_null", "L235A", std::nullopt},
      {40, "kih", "Y407V", HighlightRole::hole}, {50, "kih", "X1Y", std::nullopt},
      {60, "cl_ss", "C→A", std::nullopt},        {70, "ds_scfv", "VH44C", std::nullopt},
  };
  const std::vector<SummaryChunk> want = {
      {"kih", "KiH knob: T366W"},           {"kih", "KiH hole: T366S, Y407V"},
      {"fc_null", "Fc-null: L234A, L235A"}, {"ds_scfv", "ds-scFv: VH44C"},
      {"cl_ss", "CH1-CL S-S off: C→A"},
  };
  EXPECT_EQ(summary_chunks(hl), want);
  EXPECT_TRUE(summary_chunks({}).empty());
}

TEST(SeqPanelLayout, WrapsLongSequencesAndStopsBarsAtTheEnd) {
  SequenceEntry e = bare("C1", std::string(120, 'A'));
  e.domains = {{0, 120, "VH", "#2e7d32"}};
  e.highlights = {{110, "fc_null", "A111B", std::nullopt}};
  const DrawBlock b = svg_layout({e});

  const auto lines = residue_lines(b);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]->text.size(), 50u);
  EXPECT_EQ(lines[1]->text.size(), 50u);
  EXPECT_EQ(lines[2]->text.size(), 20u);
  EXPECT_EQ(lines[2]->residues, (ResidueMark{0, 100, FS_MONO + 2}));
  EXPECT_EQ(lines[2]->font, "mono");
  EXPECT_FALSE(lines[2]->bold);

  const auto bs = bars(b);
  ASSERT_EQ(bs.size(), 3u);
  EXPECT_DOUBLE_EQ(bs[2]->w, 20 * CW);
  // A gap under the letters' cell (the highlight's bottom edge) before the bar.
  EXPECT_DOUBLE_EQ(bs[2]->y, lines[2]->y + FS_MONO + 1 + GAP);
  EXPECT_DOUBLE_EQ(b.width, gutter(120) + 50 * CW);
  // Each line starts with the chain position of its first residue, right-aligned before it.
  for (const auto& [text, line] : {std::pair{"1", 0}, {"51", 1}, {"101", 2}}) {
    const auto at =
        std::find_if(b.ops.begin(), b.ops.end(), [&](const DrawOp& op) { return op.text == text; });
    ASSERT_NE(at, b.ops.end()) << text;
    EXPECT_DOUBLE_EQ(at->x + (std::string_view(text).size() + 1) * CW, lines[line]->x);
    EXPECT_DOUBLE_EQ(at->y, lines[line]->y);
    EXPECT_EQ(at->font, "mono");
  }
  EXPECT_DOUBLE_EQ(lines[0]->x, gutter(120));

  // The highlight cell of residue 110 sits in column 10 of the third line, before its text.
  std::size_t cell_at = b.ops.size(), text_at = b.ops.size();
  for (std::size_t i = 0; i < b.ops.size(); ++i) {
    if (b.ops[i].kind == DrawKind::rect && b.ops[i].fill == "#ff8a80") cell_at = i;
    if (&b.ops[i] == lines[2]) text_at = i;
  }
  ASSERT_LT(cell_at, b.ops.size());
  EXPECT_LT(cell_at, text_at);
  EXPECT_DOUBLE_EQ(b.ops[cell_at].x, gutter(120) + 10 * CW);
  EXPECT_DOUBLE_EQ(b.ops[cell_at].y, lines[2]->y - 1);
  EXPECT_DOUBLE_EQ(b.ops[cell_at].h, FS_MONO + 2);
}

TEST(SeqPanelLayout, CrowdedLabelsTakeASecondRowAndPushTheResiduesDown) {
  SequenceEntry one = bare("C1", std::string(40, 'A'));
  one.domains = {{0, 20, "VH1", "#111111"}, {20, 40, "CH1", "#222222"}};
  SequenceEntry two = one;
  two.domains = {{0, 2, "VH1", "#111111"}, {2, 40, "CH1", "#222222"}};

  const DrawBlock spread = svg_layout({one});
  const DrawBlock crowded = svg_layout({two});
  const double row_h = FS_LABEL + 1;

  const auto second = texts_in(crowded, "#222222");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_DOUBLE_EQ(second[0]->x, gutter(40) + 2 * CW);
  EXPECT_DOUBLE_EQ(second[0]->y, texts_in(crowded, "#111111")[0]->y + row_h);
  EXPECT_TRUE(second[0]->bold);
  EXPECT_DOUBLE_EQ(second[0]->size, FS_LABEL);

  EXPECT_DOUBLE_EQ(residue_lines(crowded)[0]->y, residue_lines(spread)[0]->y + row_h);
  // Far enough apart, both labels share the first row.
  EXPECT_DOUBLE_EQ(texts_in(spread, "#222222")[0]->y, texts_in(spread, "#111111")[0]->y);
}

TEST(SeqPanelLayout, DomainsPastTheEndAndOverlapsColourWhatTheSequenceHas) {
  SequenceEntry e = bare("C1", std::string(30, 'A'));
  // The second span overwrites the middle of the first; the third runs past the end.
  e.domains = {{0, 20, "VH", "#aa0000"}, {5, 10, "Linker", "#00aa00"}, {20, 99, "CH1", "#0000aa"}};
  const DrawBlock block = svg_layout({e});  // `bars` points into it: it must outlive them
  const auto bs = bars(block);
  ASSERT_EQ(bs.size(), 4u);
  struct Want {
    double x, w;
    const char* fill;
    DomainMark mark;
  };
  const Want want[] = {{0, 5 * CW, "#aa0000", {0, 0, 20}},
                       {5 * CW, 5 * CW, "#00aa00", {0, 5, 10}},
                       {10 * CW, 10 * CW, "#aa0000", {0, 0, 20}},
                       {20 * CW, 10 * CW, "#0000aa", {0, 20, 99}}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(bs[i]->x, gutter(30) + want[i].x);
    EXPECT_DOUBLE_EQ(bs[i]->w, want[i].w);
    EXPECT_EQ(bs[i]->fill, want[i].fill);
    EXPECT_EQ(bs[i]->domain, want[i].mark);
  }
}

TEST(SeqPanelLayout, HeadingArchitectureAndSummaryPlacement) {
  SequenceEntry e = bare("C0001", "");
  e.chain_name = "HC-1";
  e.targets = {"Anti-CD3", "Anti-HER2"};
  e.arch = "VH-CH1-Hinge-CH2-CH3";
  e.highlights = {{1, "kih", "T366W", HighlightRole::knob},
                  {2, "kih", "T366S", HighlightRole::hole},
                  {3, "fc_null", "N297A", std::nullopt}};
  const DrawBlock b = svg_layout({e});

  ASSERT_GE(b.ops.size(), 3u);
  EXPECT_EQ(b.ops[0].text, "C0001");
  EXPECT_TRUE(b.ops[0].bold);
  EXPECT_EQ(b.ops[0].fill, "#222");
  EXPECT_EQ(b.ops[1].text, "HC-1");
  EXPECT_DOUBLE_EQ(b.ops[1].x, 7 * CW);  // 5 characters + 2
  EXPECT_EQ(b.ops[1].fill, "#444");
  EXPECT_EQ(b.ops[2].text, "Anti-CD3, Anti-HER2");
  EXPECT_DOUBLE_EQ(b.ops[2].x, 13 * CW);  // 7 + 4 + 2
  EXPECT_EQ(b.ops[2].fill, "#666");
  EXPECT_EQ(b.ops[3].text, e.arch);
  EXPECT_DOUBLE_EQ(b.ops[3].y, FS_SANS + GAP);

  // Three chunks: two on the first summary row, one on the second.
  const double top = 2 * (FS_SANS + GAP);
  const double col_w = (15 + 5) * CW;  // "KiH knob: T366W" and "KiH hole: T366S" are longest
  struct Want {
    double x, y;
    const char* text;
    const char* fill;
  };
  const Want want[] = {{0, top, "KiH knob: T366W", "#7a5c00"},
                       {col_w, top, "KiH hole: T366S", "#7a5c00"},
                       {0, top + FS_SANS + GAP, "Fc-null: N297A", "#c62828"}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const DrawOp& swatch = b.ops[4 + 2 * i];
    const DrawOp& text = b.ops[5 + 2 * i];
    EXPECT_EQ(swatch.kind, DrawKind::rect);
    EXPECT_DOUBLE_EQ(swatch.x, want[i].x);
    EXPECT_DOUBLE_EQ(swatch.y, want[i].y + 1);
    EXPECT_DOUBLE_EQ(swatch.w, 0.9 * CW);
    EXPECT_DOUBLE_EQ(text.x, want[i].x + 1.4 * CW);
    EXPECT_DOUBLE_EQ(text.y, want[i].y);
    EXPECT_EQ(text.text, want[i].text);
    EXPECT_EQ(text.fill, want[i].fill);
    EXPECT_TRUE(text.bold);
  }
  EXPECT_EQ(b.ops.size(), 10u);  // an empty sequence adds no residue lines
  EXPECT_DOUBLE_EQ(b.height, top + 2 * (FS_SANS + GAP) + 3 * GAP);
  EXPECT_DOUBLE_EQ(b.width, col_w + 1.4 * CW + 16 * CW);
}

TEST(SeqPanelLayout, MeasuredHeadingTextsPushTheNextOnlyWhenTheyRunIntoIt) {
  // Measured widths in columns by text; anything else is half a column a character.
  const std::map<std::string, double, std::less<>> widths = {
      {"MMWWMMMWW-HC", 20}, {"WIDE NAME", 14}, {"NEAR", 6 - 1 / CW}, {"FAR", 5 - 3 / CW}};
  const TextMeasure measure{[&](std::string_view text, double size, bool bold) {
                              EXPECT_EQ(size, FS_SANS);
                              EXPECT_EQ(bold, text == "MMWWMMMWW-HC" || text == "NEAR" ||
                                                  text == "FAR" || text == "ab");
                              const auto it = widths.find(text);
                              return (it != widths.end() ? it->second : 0.5 * text.size()) * CW;
                            },
                            2};
  struct Case {
    const char* what;
    std::string name, chain_name;
    double targets_col, width_cols;  // the targets' column and the width, in columns
  };
  const Case cases[] = {
      // Narrow texts keep their columns (name + 2, chain name + 2, targets + 1).
      {"narrow", "ab", "cd", 8, 11},
      // The code runs into the targets: they start one column after its measured end.
      {"wide code", "MMWWMMMWW-HC", "", 21, 24},
      // The chain name is measured too; the page widens with what follows.
      {"wide chain name", "ab", "WIDE NAME", 4 + 14 + 1, 22},
      // Ending closer than the least gap (2 units) before the column counts as running in.
      {"ends within the least gap", "NEAR", "", 7 - 1 / CW, 10 - 1 / CW},
      {"ends before the least gap", "FAR", "", 5, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SequenceEntry e = bare(c.name, "");
    e.chain_name = c.chain_name;
    e.targets = {"zz"};
    const DrawBlock b = layout({e}, CW, FS_MONO, FS_SANS, FS_LABEL, BAR_H, GAP, 50, measure);
    const DrawOp* targets = texts_in(b, "#666").front();
    EXPECT_NEAR(targets->x, c.targets_col * CW, 1e-9);
    EXPECT_NEAR(b.width, c.width_cols * CW, 1e-9);
    EXPECT_LE(targets->x, b.width);
  }
  // Without a measure the columns alone count.
  SequenceEntry wide = bare("MMWWMMMWW-HC", "");
  wide.targets = {"zz"};
  EXPECT_DOUBLE_EQ(texts_in(svg_layout({wide}), "#666").front()->x, 14 * CW);
}

TEST(SansBoldWidth, TableAdvancesAndTheFallback) {
  // DejaVu Sans Bold: "W" 1.103 em, "i" 0.343 em, "-" 0.415 em; Œ is the widest letter.
  EXPECT_NEAR(sans_bold_width("W", 10), 11.03, 1e-9);
  EXPECT_NEAR(sans_bold_width("Wi-", 11), (1.103 + 0.3428 + 0.415) * 11, 1e-9);
  EXPECT_NEAR(sans_bold_width("\u03b1", 10), 6.87, 1e-9);                           // Greek alpha
  EXPECT_NEAR(sans_bold_width("\u4e2d", 10), sans_bold_width("\u0152", 10), 1e-9);  // CJK
  EXPECT_EQ(sans_bold_width("", 11), 0);
  // Wide capitals outgrow the monospace columns the heading counts; the example's code does not.
  EXPECT_GT(sans_bold_width("MMWWMMMWW-HC", 11), 14 * CW);
  EXPECT_LT(sans_bold_width("Trastuzumab-HC", 11), 16 * CW);
}

TEST(SeqPanelLayout, BareEntriesKeepAnEmptyLabelRow) {
  const DrawBlock b = svg_layout({bare("A", "QVQL"), bare("B", "")});
  ASSERT_EQ(b.ops.size(), 4u);  // heading, line-start position, residues, second heading
  const double res_top = FS_SANS + GAP + FS_LABEL + GAP;
  EXPECT_EQ(b.ops[1].text, "1");
  EXPECT_DOUBLE_EQ(b.ops[2].y, res_top);
  EXPECT_EQ(b.ops[2].text, "QVQL");
  const double after_first = res_top + FS_MONO + 1 + GAP + BAR_H + 2 * GAP + 3 * GAP;
  EXPECT_DOUBLE_EQ(b.ops[3].y, after_first);
  EXPECT_EQ(b.ops[3].text, "B");
  EXPECT_DOUBLE_EQ(b.height, after_first + FS_SANS + GAP + 3 * GAP);
  EXPECT_DOUBLE_EQ(b.width, gutter(4) + 4 * CW);
  EXPECT_EQ(b.ops[2].residues, (ResidueMark{0, 0, FS_MONO + 2}));
}

TEST(SeqPanelLayout, LastHighlightAtAPositionWins) {
  SequenceEntry e = bare("C1", "ACDEF");
  e.highlights = {{2, "kih", "D3W", HighlightRole::knob},
                  {2, "cl_ss", "C→A", std::nullopt},
                  {9, "kih", "out of range", HighlightRole::knob}};
  const DrawBlock b = svg_layout({e});
  std::vector<const DrawOp*> cells;
  for (const auto& op : b.ops)
    if (op.kind == DrawKind::rect && !op.domain && op.h == FS_MONO + 2) cells.push_back(&op);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0]->fill, "#b39ddb");
  EXPECT_DOUBLE_EQ(cells[0]->x, gutter(5) + 2 * CW);
}

// A thin mark in its domain's colour under each CDR's residues, on every line it spans, and
// its name under the mark where it starts; lines with a label grow by its height.
TEST(SeqPanelLayout, CdrMarksUnderTheirResidues) {
  SequenceEntry e = bare("C1", std::string(120, 'A'));
  e.domains = {{0, 120, "VH", "#2e7d32"}};
  e.cdrs = {{26, 34, "CDR1", "#2e7d32"}, {96, 110, "CDR3", "#2e7d32"}};
  const DrawBlock b = svg_layout({e});
  SequenceEntry plain = e;
  plain.cdrs.clear();
  const DrawBlock p = svg_layout({plain});
  std::vector<const DrawOp*> marks, labels;
  for (const auto& op : b.ops) {
    if (op.kind == DrawKind::rect && !op.domain && op.fill == "#2e7d32") marks.push_back(&op);
    if (op.kind == DrawKind::text && op.fill == "#2e7d32" && op.text.rfind("CDR", 0) == 0)
      labels.push_back(&op);
  }
  const auto bs = bars(b);
  const auto lines = residue_lines(b);
  // CDR3 runs over the end of the second line into the third: two marks, one label.
  ASSERT_EQ(marks.size(), 3u);
  ASSERT_EQ(labels.size(), 2u);
  struct Want {
    double x, w, line;
  };
  const Want want[] = {{26 * CW, 8 * CW, 0}, {46 * CW, 4 * CW, 1}, {0, 10 * CW, 2}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(marks[i]->x, gutter(120) + want[i].x);
    EXPECT_DOUBLE_EQ(marks[i]->w, want[i].w);
    EXPECT_GT(marks[i]->y, bs[static_cast<std::size_t>(want[i].line)]->y);
    EXPECT_LT(marks[i]->h, BAR_H);
  }
  EXPECT_EQ(labels[0]->text, "CDR1");
  EXPECT_EQ(labels[1]->text, "CDR3");
  EXPECT_DOUBLE_EQ(labels[1]->x, marks[1]->x);
  EXPECT_GT(labels[1]->y, marks[1]->y);
  EXPECT_LT(labels[1]->y + labels[1]->size, lines[2]->y);
  EXPECT_GT(b.height, p.height);
}

TEST(SeqPanelLayout, EveryTextHasThreeToOneContrastToThePaper) {
  // The domain colours the panel meets: the house fills, the "Hinge" grey of unlisted
  // subtypes, the Fv families' shades and light shades of user colours.
  struct Case {
    const char* label;
    std::string color;
  };
  std::vector<Case> cases = {{"Hinge", std::string(UNKNOWN_FILL)}};
  for (const auto& e : PALETTE) cases.push_back({"P", std::string(e.color)});
  for (const auto& f : FV_CYCLE) {
    cases.push_back({"VH", std::string(f.dark)});
    cases.push_back({"VL", std::string(f.light)});
  }
  for (auto c : PRESET_COLORS) cases.push_back({"VL", lighten(c)});
  SequenceEntry e = bare("C1", std::string(cases.size() * 12, 'A'));
  e.chain_name = "name";
  e.targets = {"Anti-HER2"};
  e.arch = "VH-CH1";
  e.highlights = {{3, "kih", "T366W", HighlightRole::knob},
                  {4, "fc_null", "L234A", std::nullopt},
                  {5, "ds_scfv", "G44C", std::nullopt},
                  {6, "cl_ss", "C214S", std::nullopt}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int at = static_cast<int>(i) * 12;
    e.domains.push_back({at, at + 12, cases[i].label, cases[i].color});
    e.cdrs.push_back({at + 2, at + 6, "CDR1", cases[i].color});
  }
  const DrawBlock b = svg_layout({e});
  std::size_t labels = 0;
  for (const auto& op : b.ops) {
    if (op.kind != DrawKind::text) continue;
    SCOPED_TRACE(op.text + " " + op.fill);
    const auto ratio = contrast_ratio(op.fill, BACKGROUND);
    ASSERT_TRUE(ratio);
    EXPECT_GE(*ratio, MIN_TEXT_CONTRAST);
    labels += op.text == "CDR1" || op.text == "Hinge";
  }
  EXPECT_EQ(labels, cases.size() + 1);
  // The bars keep the domains' own colours.
  for (const DrawOp* bar : bars(b))
    EXPECT_EQ(bar->fill, cases[static_cast<std::size_t>(bar->domain->start / 12)].color);
}

TEST(SeqPanelLayout, CdrMarksAndLabelsCarryTheirCdr) {
  SequenceEntry e = bare("C1", std::string(60, 'A'));
  e.domains = {{0, 60, "VH", "#2e7d32"}};
  e.cdrs = {{45, 55, "CDR3", "#2e7d32"}};
  const DrawBlock b = svg_layout({bare("C0", "AA"), e});
  std::vector<const DrawOp*> marked;
  for (const auto& op : b.ops)
    if (op.cdr) marked.push_back(&op);
  // A mark on each of the two lines it spans, and its label where it starts.
  ASSERT_EQ(marked.size(), 3u);
  for (const DrawOp* op : marked) EXPECT_EQ(*op->cdr, (CdrMark{1, "CDR3", 45, 55}));
  EXPECT_EQ(marked[0]->kind, DrawKind::rect);
  EXPECT_EQ(marked[1]->kind, DrawKind::text);
  EXPECT_EQ(marked[2]->kind, DrawKind::rect);
}

TEST(LegendLayout, SizesTheBoxAndDrawsEachSampleKind) {
  const std::vector<LegendEntry> lines = {{"#e69138", "Disulfide (S-S)", {}, {}},
                                          {"#43a047", "Linker", {}, {}},
                                          {"#b9bdc4", "Hinge", {}, {}}};
  const DrawBlock b = legend_layout(lines, 6.6, 11, 6, 18, 15);
  EXPECT_NEAR(b.width, 141.6, 1e-9);
  EXPECT_DOUBLE_EQ(b.height, 57);
  ASSERT_EQ(b.ops.size(), 7u);
  EXPECT_EQ(b.ops[0].fill, "#f6f6f7");
  EXPECT_EQ(b.ops[0].stroke, "#c8c8cc");
  EXPECT_EQ(b.ops[3].kind, DrawKind::rect);  // the second entry's line sample
  EXPECT_DOUBLE_EQ(b.ops[3].x, 6);
  EXPECT_DOUBLE_EQ(b.ops[3].y, 6 + 15 + 7.5 - 1.5);
  EXPECT_DOUBLE_EQ(b.ops[3].w, 18);
  EXPECT_DOUBLE_EQ(b.ops[3].h, 3);
  EXPECT_EQ(b.ops[4].text, "Linker");
  EXPECT_DOUBLE_EQ(b.ops[4].x, 30);
  EXPECT_DOUBLE_EQ(b.ops[4].y, 6 + 15 + 2);
  EXPECT_EQ(b.ops[4].fill, "#333");
  EXPECT_EQ(b.ops[4].font, "sans");
  EXPECT_FALSE(b.ops[4].bold);

  const std::vector<LegendEntry> beads = {{"#16308c", "KiH knob (CH3)", LegendShape::dot, {}},
                                          {"#c62828", "MMAE", LegendShape::adc, std::nullopt},
                                          {"#c62828", "DM1", LegendShape::adc, "#ffffff"}};
  const DrawBlock c = legend_layout(beads, 7, 12, 6, 18, 15, "serif");
  ASSERT_EQ(c.ops.size(), 9u);
  EXPECT_EQ(c.ops[1].kind, DrawKind::circle);
  EXPECT_DOUBLE_EQ(c.ops[1].r, 0.28 * 15);
  EXPECT_DOUBLE_EQ(c.ops[1].x, 15);
  EXPECT_DOUBLE_EQ(c.ops[1].y, 13.5);
  EXPECT_EQ(c.ops[2].font, "serif");
  // Without an inner colour the bead's centre takes its own colour.
  EXPECT_EQ(c.ops[4].fill, "#c62828");
  EXPECT_DOUBLE_EQ(c.ops[4].r, 0.28 * 15 * ADC_LEGEND_INNER_RATIO);
  EXPECT_EQ(c.ops[7].fill, "#ffffff");

  const DrawBlock empty = legend_layout({}, 6.6, 11, 6, 18, 15);
  EXPECT_DOUBLE_EQ(empty.width, 6 * 3 + 18 + 6.6);
  EXPECT_DOUBLE_EQ(empty.height, 12);
}

}  // namespace
}  // namespace mobrik
