#include "core/draw/seqpanel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <map>
#include <string>

#include "core/base/utf8.h"
#include "core/draw/palette.h"
#include "core/draw/sans_bold_widths_p.h"

namespace mobrik {
namespace {
int _gutter_chars(std::size_t residues) {
  return static_cast<int>(std::to_string(residues).size()) + 1;
}

constexpr std::string_view NAME_INK = "#222";
constexpr std::string_view CHAIN_NAME_INK = "#444";
constexpr std::string_view INFO_INK = "#666";  // targets and architecture
constexpr std::string_view RESIDUE_INK = "#333";
constexpr std::string_view POSITION_INK = "#888";  // the chain position at a line's start
constexpr double CDR_MARK_H = 1.5;                 // the thin mark under a CDR's residues
constexpr double CDR_LABEL_SCALE = 0.8;            // its label, relative to the domain labels
constexpr std::string_view LEGEND_INK = "#333";
constexpr std::string_view LEGEND_FILL = "#f6f6f7";
constexpr std::string_view LEGEND_OUTLINE = "#c8c8cc";

const HighlightStyle* _hl_style(HighlightKind kind) {
  for (const auto& s : HL_STYLES)
    if (s.kind == kind) return &s;
  return nullptr;
}

double _chars(std::string_view text) {
  return static_cast<double>(count_code_points(text));
}

std::string _join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

}  // namespace

std::vector<SummaryChunk> summary_chunks(const std::vector<Highlight>& highlights) {
  struct Group {
    HighlightKind kind;
    std::string_view prefix;
    std::vector<std::string> labels;
  };
  Group groups[] = {{HighlightKind::kih, "KiH knob: ", {}},
                    {HighlightKind::kih, "KiH hole: ", {}},
                    {HighlightKind::fc_null, "Fc-null: ", {}},
                    {HighlightKind::ds_scfv, "ds-scFv: ", {}},
                    {HighlightKind::cl_ss, "CH1-CL S-S off: ", {}}};
  for (const auto& h : highlights) {
    switch (h.kind.value) {
    case HighlightKind::kih:
      // A knob-into-hole mark without a side belongs to neither group.
      if (h.role == HighlightRole::knob) groups[0].labels.push_back(h.label);
      else if (h.role == HighlightRole::hole) groups[1].labels.push_back(h.label);
      break;
    case HighlightKind::fc_null:
      groups[2].labels.push_back(h.label);
      break;
    case HighlightKind::ds_scfv:
      groups[3].labels.push_back(h.label);
      break;
    case HighlightKind::cl_ss:
      groups[4].labels.push_back(h.label);
      break;
    }
  }
  std::vector<SummaryChunk> chunks;
  for (const auto& g : groups) {
    if (g.labels.empty()) continue;
    chunks.push_back({g.kind, std::string(g.prefix) + _join(g.labels, ", ")});
  }
  return chunks;
}

double sans_bold_width(std::string_view text, double size) {
  using detail::SANS_BOLD_ADVANCES;
  double units = 0;
  for (char32_t cp : decode_utf8(text)) {
    const auto it =
        std::lower_bound(std::begin(SANS_BOLD_ADVANCES), std::end(SANS_BOLD_ADVANCES), cp,
                         [](const detail::SansBoldAdvance& a, char32_t c) { return a.cp < c; });
    units +=
        it != std::end(SANS_BOLD_ADVANCES) && it->cp == cp ? it->adv : detail::SANS_BOLD_WIDEST;
  }
  return units / 10000 * size;
}

DrawBlock layout(const std::vector<SequenceEntry>& sequences, double cw, double fs_mono,
                 double fs_sans, double fs_label, double bar_h, double gap, int wrap,
                 const TextMeasure& measure) {
  DrawBlock out;
  auto& ops = out.ops;
  double y = 0;
  double width = 0;
  const std::size_t per_line = wrap > 0 ? static_cast<std::size_t>(wrap) : 1;
  const double row_h = fs_label + 1;
  const double line_step = fs_sans + gap;

  for (std::size_t ci = 0; ci < sequences.size(); ++ci) {
    const SequenceEntry& e = sequences[ci];
    const int chain = static_cast<int>(ci);

    // Heading: positions are counted in monospace columns, `gap_cols` after each text. The
    // sans font is mostly narrower than that, but not in wide capitals ("MMWWMMMWW-HC"): where
    // the back end measures a text running into the next text's column, or closer to it than
    // its least gap, the next text starts one column after the measured end instead.
    double col = 0;
    const auto advance = [&](const std::string& text, bool bold, double gap_cols) {
      const double next = col + _chars(text) + gap_cols;
      if (!measure.width) {
        col = next;
        return;
      }
      const double end = col * cw + measure.width(text, fs_sans, bold);
      col = end + measure.min_gap > next * cw ? end / cw + 1 : next;
    };
    ops.push_back(text_op(0, y, e.name, NAME_INK, "sans", fs_sans, true));
    advance(e.name, true, 2);
    if (!e.chain_name.empty()) {
      ops.push_back(text_op(col * cw, y, e.chain_name, CHAIN_NAME_INK, "sans", fs_sans, false));
      advance(e.chain_name, false, 2);
    }
    if (!e.targets.empty()) {
      std::string targets = _join(e.targets, ", ");
      ops.push_back(text_op(col * cw, y, targets, INFO_INK, "sans", fs_sans, false));
      advance(targets, false, 1);
    }
    width = std::max(width, col * cw);
    y += line_step;

    if (!e.arch.empty()) {
      ops.push_back(text_op(0, y, e.arch, INFO_INK, "sans", fs_sans, false));
      width = std::max(width, (_chars(e.arch) + 1) * cw);
      y += line_step;
    }

    const auto chunks = summary_chunks(e.highlights);
    if (!chunks.empty()) {
      double longest = 0;
      for (const auto& c : chunks) longest = std::max(longest, _chars(c.text));
      const double col_w = (longest + 5) * cw;
      for (std::size_t i = 0; i < chunks.size(); ++i) {
        const HighlightStyle* style = _hl_style(chunks[i].kind.value);
        const double left = static_cast<double>(i % 2) * col_w;
        const double top = y + static_cast<double>(i / 2) * line_step;
        ops.push_back(rect_op(left, top + 1, 0.9 * cw, 0.9 * fs_sans, style->fill));
        ops.push_back(
            text_op(left + 1.4 * cw, top, chunks[i].text, style->text, "sans", fs_sans, true));
        width = std::max(width, left + 1.4 * cw + (_chars(chunks[i].text) + 1) * cw);
      }
      y += static_cast<double>((chunks.size() + 1) / 2) * line_step;
    }

    // Per residue: the kind of the last highlight there and the last domain covering it; per
    // start index the last domain starting there.
    const std::u32string residues = decode_utf8(e.seq);
    const std::size_t n = residues.size();
    std::vector<const HighlightStyle*> hl_at(n, nullptr);
    for (const auto& h : e.highlights) {
      if (h.pos < 0 || static_cast<std::size_t>(h.pos) >= n) continue;
      hl_at[static_cast<std::size_t>(h.pos)] = _hl_style(h.kind.value);
    }
    std::vector<int> dom_at(n, -1);
    std::map<std::size_t, int> start_at;
    for (std::size_t di = 0; di < e.domains.size(); ++di) {
      const DomainSpan& d = e.domains[di];
      const std::size_t from = static_cast<std::size_t>(std::max(d.start, 0));
      const std::size_t to = std::min(static_cast<std::size_t>(std::max(d.end, 0)), n);
      for (std::size_t i = from; i < to; ++i) dom_at[i] = static_cast<int>(di);
      if (d.start >= 0) start_at[static_cast<std::size_t>(d.start)] = static_cast<int>(di);
    }

    // Each line starts with the chain position (1-based) of its first residue, right-aligned
    // in a column as wide as the chain's largest one.
    const double gutter = static_cast<double>(_gutter_chars(n)) * cw;
    for (std::size_t s = 0; s < n; s += per_line) {
      const std::size_t len = std::min(per_line, n - s);

      // Domain labels go into the first row with room, or into a new row below the others.
      std::vector<double> row_ends;
      for (std::size_t c = 0; c < len; ++c) {
        auto it = start_at.find(s + c);
        if (it == start_at.end()) continue;
        const DomainSpan& d = e.domains[static_cast<std::size_t>(it->second)];
        const double x = gutter + static_cast<double>(c) * cw;
        const double label_w = (_chars(d.label) + 1) * 0.62 * fs_label;
        std::size_t row = 0;
        while (row < row_ends.size() && row_ends[row] > x) ++row;
        if (row == row_ends.size()) row_ends.push_back(0);
        row_ends[row] = x + label_w;
        // A light domain's label (a grey hinge, a pale VL, the neon linker) in a darker shade.
        ops.push_back(text_op(x, y + static_cast<double>(row) * row_h, d.label,
                              readable_on(d.color), "sans", fs_label, true));
        width = std::max(width, x + label_w);
      }
      const double rows = static_cast<double>(std::max<std::size_t>(row_ends.size(), 1));
      const double res_top = y + (rows - 1) * row_h + fs_label + gap;

      // Highlight cells first, so the letters lie on top.
      for (std::size_t c = 0; c < len; ++c) {
        if (const HighlightStyle* hs = hl_at[s + c])
          ops.push_back(rect_op(gutter + static_cast<double>(c) * cw, res_top - 1, cw, fs_mono + 2,
                                hs->fill));
      }

      const std::string number = std::to_string(s + 1);
      ops.push_back(text_op(gutter - static_cast<double>(number.size() + 1) * cw, res_top, number,
                            POSITION_INK, "mono", fs_mono, false));
      DrawOp line =
          text_op(gutter, res_top, encode_utf8(std::u32string_view(residues).substr(s, len)),
                  RESIDUE_INK, "mono", fs_mono, false);
      line.residues = ResidueMark{chain, static_cast<int>(s), fs_mono + 2};
      ops.push_back(std::move(line));

      // The bar keeps a gap under the letters, so it reads as a mark and not as an underline.
      const double bar_top = res_top + fs_mono + 1 + gap;
      for (std::size_t c = 0; c < len;) {
        const int di = dom_at[s + c];
        std::size_t run = 1;
        while (c + run < len && dom_at[s + c + run] == di) ++run;
        if (di >= 0) {
          const DomainSpan& d = e.domains[static_cast<std::size_t>(di)];
          DrawOp bar = rect_op(gutter + static_cast<double>(c) * cw, bar_top,
                               static_cast<double>(run) * cw, bar_h, d.color);
          bar.domain = DomainMark{chain, d.start, d.end};
          ops.push_back(std::move(bar));
        }
        c += run;
      }

      // CDR marks under the bars, each labelled on the line where it starts.
      const double cdr_top = bar_top + bar_h + 1;
      const double cdr_fs = CDR_LABEL_SCALE * fs_label;
      bool any_cdr = false, any_label = false;
      for (const auto& cdr : e.cdrs) {
        const std::size_t from =
            std::max<std::size_t>(static_cast<std::size_t>(std::max(cdr.start, 0)), s);
        const std::size_t to =
            std::min<std::size_t>(static_cast<std::size_t>(std::max(cdr.end, 0)), s + len);
        if (from >= to) continue;
        any_cdr = true;
        const double x = gutter + static_cast<double>(from - s) * cw;
        const CdrMark mark{chain, cdr.name, cdr.start, cdr.end};
        DrawOp bar_op =
            rect_op(x, cdr_top, static_cast<double>(to - from) * cw, CDR_MARK_H, cdr.color);
        bar_op.cdr = mark;
        ops.push_back(std::move(bar_op));
        if (static_cast<std::size_t>(cdr.start) != from) continue;
        any_label = true;
        DrawOp label = text_op(x, cdr_top + CDR_MARK_H + 1, cdr.name, readable_on(cdr.color),
                               "sans", cdr_fs, true);
        label.cdr = mark;
        ops.push_back(std::move(label));
        width = std::max(width, x + (_chars(cdr.name) + 1) * 0.62 * cdr_fs);
      }

      width = std::max(width, gutter + static_cast<double>(len) * cw);
      y = any_label ? cdr_top + CDR_MARK_H + 1 + cdr_fs + 2 * gap
          : any_cdr ? cdr_top + CDR_MARK_H + 2 * gap
                    : bar_top + bar_h + 2 * gap;
    }
    y += 3 * gap;
  }
  out.width = width;
  out.height = y;
  return out;
}

DrawBlock legend_layout(const std::vector<LegendEntry>& entries, double cw, double fs, double pad,
                        double sw, double line_h, std::string_view font) {
  DrawBlock out;
  double longest = 0;
  for (const auto& e : entries) longest = std::max(longest, _chars(e.text));
  out.width = 2 * pad + sw + pad + (longest + 1) * cw;
  out.height = 2 * pad + static_cast<double>(entries.size()) * line_h;

  DrawOp box = rect_op(0, 0, out.width, out.height, LEGEND_FILL);
  box.stroke = std::string(LEGEND_OUTLINE);
  out.ops.push_back(std::move(box));

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LegendEntry& e = entries[i];
    const double top = pad + static_cast<double>(i) * line_h;
    const double cx = pad + sw / 2;
    const double cy = top + line_h / 2;
    const double r = 0.28 * line_h;
    if (e.shape == LegendShape::adc) {
      out.ops.push_back(circle_op(cx, cy, r, e.color));
      const std::string& inner =
          e.inner_color && !e.inner_color->empty() ? *e.inner_color : e.color;
      out.ops.push_back(circle_op(cx, cy, r * ADC_LEGEND_INNER_RATIO, inner));
    } else if (e.shape == LegendShape::dot) {
      out.ops.push_back(circle_op(cx, cy, r, e.color));
    } else {
      out.ops.push_back(rect_op(pad, top + line_h / 2 - 1.5, sw, 3, e.color));
    }
    out.ops.push_back(
        text_op(pad + sw + pad, top + (line_h - fs) / 2, e.text, LEGEND_INK, font, fs, false));
  }
  return out;
}

int seq_gutter_chars(const std::vector<SequenceEntry>& sequences) {
  int chars = 0;
  for (const auto& e : sequences) chars = std::max(chars, _gutter_chars(count_code_points(e.seq)));
  return chars;
}

}  // namespace mobrik
