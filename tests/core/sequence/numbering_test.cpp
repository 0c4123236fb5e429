// IMGT numbering of V domains against IMGT's published rules and trastuzumab's domains, EU
// numbering of constant domains against the annotator's own labels, and what a reader is told
// about one residue.

#include "core/sequence/numbering.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sequence/domains.h"
#include "core/sequence/example_data.h"
#include "core/sequence/io_chains.h"
#include "test_util.h"

namespace mobrik {
namespace {

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) s += p;
  return s;
}

std::string igg1_heavy(std::string_view vh, std::string_view ch2 = CH2_IGG1,
                       std::string_view ch3 = CH3_IGG1) {
  return cat({vh, CH1_IGG1, UPPER_HINGE, HINGE_IGG1, ch2, ch3});
}

const std::string HC = parse_fasta_text(EXAMPLE_FASTA)[0].seq;
const std::string LC = parse_fasta_text(EXAMPLE_FASTA)[1].seq;

// The residue letters of a numbered chain by number within one domain kind's scheme.
std::map<std::string, char> by_number(const ChainNumbering& c, std::string_view scheme,
                                      std::string_view domain) {
  std::map<std::string, char> out;
  for (const auto& s : c.segs) {
    if (s.subtype != domain) continue;
    for (int p = s.start; p < s.end; ++p)
      if (c.numbers[p].scheme == scheme && !c.numbers[p].number.empty())
        out[c.numbers[p].number] = static_cast<char>(c.residues[p]);
  }
  return out;
}

// The IMGT numbers of a V domain's residues, in order, from `from` to `to` (1-based
// positions of the domain).
std::vector<std::string> imgt_run(const ChainNumbering& c, int from, int to) {
  std::vector<std::string> out;
  for (int p = from; p < to; ++p) out.push_back(c.numbers[p].number);
  return out;
}

TEST(ImgtNumbering, TrastuzumabDomainsOnTheirAnchors) {
  struct Case {
    const std::string* chain;
    const char* domain;
    std::vector<std::pair<const char*, char>> at;  // IMGT position → residue
    std::vector<int> cdr_lengths;
  };
  const Case cases[] = {
      // VH: FR1 one short of 22 before the cysteine, so IMGT 10 is a gap; CDRs [8.8.13].
      {&HC,
       "VH",
       {{"1", 'E'},   {"9", 'G'},   {"11", 'G'},  {"23", 'C'},  {"27", 'G'},
        {"30", 'I'},  {"35", 'K'},  {"38", 'Y'},  {"41", 'W'},  {"56", 'I'},
        {"59", 'T'},  {"62", 'N'},  {"65", 'T'},  {"104", 'C'}, {"105", 'S'},
        {"111", 'G'}, {"112", 'F'}, {"117", 'Y'}, {"118", 'W'}, {"128", 'S'}},
       {8, 8, 13}},
      // VL: a full FR1 (positions 1-22), CDRs [6.3.9], FR3 without 73, 81 and 82.
      {&LC,
       "VL",
       {{"1", 'D'},   {"10", 'S'},  {"23", 'C'},  {"27", 'Q'},  {"29", 'V'},  {"36", 'N'},
        {"38", 'A'},  {"41", 'W'},  {"56", 'S'},  {"57", 'A'},  {"65", 'S'},  {"66", 'F'},
        {"72", 'P'},  {"74", 'S'},  {"80", 'R'},  {"83", 'S'},  {"104", 'C'}, {"105", 'Q'},
        {"109", 'T'}, {"114", 'T'}, {"117", 'T'}, {"118", 'F'}, {"127", 'K'}},
       {6, 3, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain);
    const ChainNumbering n = number_chain(*c.chain);
    const auto letters = by_number(n, "IMGT", c.domain);
    for (const auto& [number, letter] : c.at) EXPECT_EQ(letters.at(number), letter) << number;
    std::map<std::string, int> per_cdr;
    for (std::size_t p = 0; p < n.numbers.size(); ++p)
      if (n.numbers[p].region.rfind("CDR", 0) == 0) ++per_cdr[n.numbers[p].region];
    EXPECT_EQ(per_cdr["CDR1"], c.cdr_lengths[0]);
    EXPECT_EQ(per_cdr["CDR2"], c.cdr_lengths[1]);
    EXPECT_EQ(per_cdr["CDR3"], c.cdr_lengths[2]);
  }
  // Gaps stay gaps: the tops of the shorter loops, and the frameworks' missing positions.
  const auto vl = by_number(number_chain(LC), "IMGT", "VL");
  for (const char* gap : {"30", "35", "58", "64", "73", "81", "82", "110", "113"})
    EXPECT_EQ(vl.count(gap), 0u) << gap;
  const auto vh = by_number(number_chain(HC), "IMGT", "VH");
  for (const char* gap : {"10", "31", "34", "60", "61", "73"}) EXPECT_EQ(vh.count(gap), 0u) << gap;
}

TEST(ImgtNumbering, LoopsFollowImgtsTablesForEveryLength) {
  // A synthetic V domain: CDRs of the given lengths between framework runs of the usual
  // lengths, the anchors in place; the numbers of each CDR's residues in order.
  struct Case {
    int cdr;  // which CDR has the length under test
    int len;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {1, 12, {"27", "28", "29", "30", "31", "32", "33", "34", "35", "36", "37", "38"}},
      {1, 11, {"27", "28", "29", "30", "31", "32", "34", "35", "36", "37", "38"}},
      {1, 9, {"27", "28", "29", "30", "31", "35", "36", "37", "38"}},
      {1, 7, {"27", "28", "29", "30", "36", "37", "38"}},
      {1, 6, {"27", "28", "29", "36", "37", "38"}},
      {2, 10, {"56", "57", "58", "59", "60", "61", "62", "63", "64", "65"}},
      {2, 9, {"56", "57", "58", "59", "60", "62", "63", "64", "65"}},
      {2, 7, {"56", "57", "58", "59", "63", "64", "65"}},
      {2, 3, {"56", "57", "65"}},
      {3,
       13,
       {"105", "106", "107", "108", "109", "110", "111", "112", "113", "114", "115", "116", "117"}},
      {3, 12, {"105", "106", "107", "108", "109", "110", "112", "113", "114", "115", "116", "117"}},
      {3,
       14,
       {"105", "106", "107", "108", "109", "110", "111", "112.1", "112", "113", "114", "115", "116",
        "117"}},
      {3,
       15,
       {"105", "106", "107", "108", "109", "110", "111", "111.1", "112.1", "112", "113", "114",
        "115", "116", "117"}},
      {3, 21, {"105",   "106",   "107",   "108",   "109",   "110",   "111",
               "111.1", "111.2", "111.3", "111.4", "112.4", "112.3", "112.2",
               "112.1", "112",   "113",   "114",   "115",   "116",   "117"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("CDR" + std::to_string(c.cdr) + " of " + std::to_string(c.len));
    const int l1 = c.cdr == 1 ? c.len : 8, l2 = c.cdr == 2 ? c.len : 8,
              l3 = c.cdr == 3 ? c.len : 10;
    // FR1 22 + C + 3, CDR1, FR2 17 (W at its third), CDR2, FR3 38 ending in C, CDR3, FR4 11.
    std::string seq = std::string(22, 'A') + "CAAA" + std::string(l1, 'G') + "AAW" +
                      std::string(14, 'A') + std::string(l2, 'G') + std::string(37, 'A') + "C" +
                      std::string(l3, 'G') + "WGQGTLVTVSS";
    Segment v{"V", "VH", 0, static_cast<int>(seq.size())};
    const int c1 = 26, c2 = c1 + l1 + 17, c3 = c2 + l2 + 38;
    v.cdrs = {{"CDR1", c1, c1 + l1}, {"CDR2", c2, c2 + l2}, {"CDR3", c3, c3 + l3}};
    const auto nums = number_residues(seq, {v});
    const Cdr& cdr = v.cdrs[static_cast<std::size_t>(c.cdr - 1)];
    std::vector<std::string> got;
    for (int p = cdr.start; p < cdr.end; ++p) got.push_back(nums[p].number);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(nums[22].number, "23");
    EXPECT_EQ(nums[c1 + l1 + 2].number, "41");
    EXPECT_EQ(nums[c3 - 1].number, "104");
    EXPECT_EQ(nums[c3 + l3].number, "118");
    EXPECT_EQ(nums.back().number, "128");
  }
  // A V domain whose CDRs are unclear gets no IMGT numbers.
  const auto none = number_residues(std::string(110, 'A'), {Segment{"V", "VH", 0, 110}});
  EXPECT_TRUE(std::all_of(none.begin(), none.end(),
                          [](const ResidueNumber& n) { return n.scheme.empty(); }));
}

// `seq` with the first occurrence of `from` replaced by `to`.
std::string edit(std::string seq, std::string_view from, std::string_view to) {
  const auto at = seq.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return seq.replace(at, from.size(), to);
}

// Every substitution label the annotator gives a constant domain names the residue's EU
// number and its letter there.
void expect_labels_agree(const ChainNumbering& c) {
  for (const auto& s : c.segs) {
    if (s.kind != "constant") continue;
    for (const auto& m : s.mut_sites) {
      if (m.label.find("del") != std::string::npos || m.label.find("ins") != std::string::npos)
        continue;
      SCOPED_TRACE(s.subtype + " " + m.label);
      const ResidueNumber& n = c.numbers[m.pos];
      if (!s.isotype.empty() && s.isotype != "lambda") {
        EXPECT_EQ(n.scheme, "EU");
        EXPECT_EQ(n.number, m.label.substr(1, m.label.size() - 2));
      }
      EXPECT_EQ(static_cast<char>(c.residues[m.pos]), m.label.back());
    }
  }
}

TEST(EuNumbering, ConstantDomainsAgreeWithTheirLabelsAndTheReferenceBounds) {
  struct Case {
    const char* what;
    std::string chain;
    std::vector<std::pair<const char*, const char*>> at;  // EU number → residue
  };
  const std::string lala = edit(edit(HC, "APELLGG", "APEAAGG"), "ALPAPIEK", "ALGAPIEK");
  const Case cases[] = {
      {"the example's heavy chain",
       HC,
       {{"118", "A"},
        {"215", "V"},
        {"216", "E"},
        {"220", "C"},
        {"226", "C"},
        {"229", "C"},
        {"230", "P"},
        {"231", "A"},
        {"297", "N"},
        {"341", "G"},
        {"356", "E"},
        {"358", "M"},
        {"447", "K"}}},
      {"LALA-PG", lala, {{"234", "A"}, {"235", "A"}, {"329", "G"}, {"236", "G"}}},
      // The IgG2 lower hinge: E233P/L234V/L235A and G236 missing, P238 after it.
      {"IgG2 lower hinge",
       edit(HC, "APELLGGPS", "APPVAGPS"),
       {{"232", "P"}, {"233", "P"}, {"234", "V"}, {"235", "A"}, {"237", "G"}, {"238", "P"}}},
      {"kappa light chain", LC, {{"108", "R"}, {"153", "A"}, {"191", "V"}, {"214", "C"}}},
      // IgG4 with S228P: its hinge skips 221-223; IgG2's CH2 has no 236.
      {"IgG4 S228P",
       cat({HC.substr(0, 120), CH1_IGG4, edit(std::string(HINGE_IGG4), "CPSCP", "CPPCP"),
            CH2_IGG4, CH3_IGG4}),
       {{"216", "E"}, {"220", "G"}, {"224", "P"}, {"228", "P"}, {"229", "C"}, {"409", "R"}}},
      {"IgG2", cat({HC.substr(0, 120), CH1_IGG2, HINGE_IGG2, CH2_IGG2, CH3_IGG2}),
       {{"233", "P"}, {"235", "A"}, {"237", "G"}, {"231", "A"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ChainNumbering n = number_chain(c.chain);
    std::map<std::string, std::string> eu;
    for (std::size_t p = 0; p < n.numbers.size(); ++p)
      if (n.numbers[p].scheme == "EU" && !n.numbers[p].number.empty()) {
        EXPECT_EQ(eu.count(n.numbers[p].number), 0u) << "twice: " << n.numbers[p].number;
        eu[n.numbers[p].number] = static_cast<char>(n.residues[p]);
      }
    for (const auto& [number, letter] : c.at) EXPECT_EQ(eu[number], letter) << number;
    expect_labels_agree(n);
  }
  EXPECT_EQ(number_chain(edit(HC, "APELLGGPS", "APPVAGPS")).numbers.size(), HC.size() - 1);
}

TEST(EuNumbering, InsertedResiduesHaveNoNumber) {
  const ChainNumbering n = number_chain(edit(HC, "APELLGGPS", "APELLGAGPS"));
  const auto ins = std::find_if(n.numbers.begin(), n.numbers.end(),
                                [](const ResidueNumber& r) { return r.inserted; });
  ASSERT_NE(ins, n.numbers.end()) << "235_236insA was not placed";
  EXPECT_TRUE(ins->number.empty());
  EXPECT_NE(ins->mutation.find("ins"), std::string::npos);
  expect_labels_agree(n);
}

TEST(ResidueSummary, SaysPositionNumberAndWhatTheResidueIs) {
  const ChainNumbering hc = number_chain(HC);
  const ChainNumbering lala = number_chain(edit(HC, "APELLGG", "APEAAGG"));
  const ChainNumbering del = number_chain(edit(HC, "APELLGGPS", "APELLGPS"));
  const auto pos_of = [](const ChainNumbering& c, const char* eu) {
    for (std::size_t p = 0; p < c.numbers.size(); ++p)
      if (c.numbers[p].scheme == "EU" && c.numbers[p].number == eu) return static_cast<int>(p);
    ADD_FAILURE() << "no EU " << eu;
    return -1;
  };
  struct Case {
    const ChainNumbering* chain;
    int pos;
    std::string want;
  };
  const int e356 = pos_of(hc, "356");
  const Case cases[] = {
      {&hc, 0, "E1\nChain position 1 · VH FR1 · IMGT 1"},
      {&hc, 25, "G27\nChain position 26 · VH CDR1 · IMGT 27"},
      {&hc, e356,
       "E356 — natural, nG1m1 allotype\nChain position " + std::to_string(e356 + 1) +
           " · CH3 · EU 356"},
      {&lala, pos_of(lala, "234"),
       "A234 — L234A\nChain position " + std::to_string(pos_of(lala, "234") + 1) +
           " · CH2 · EU 234"},
      {&del, pos_of(del, "237"),
       "G237 — next to G236del\nChain position " + std::to_string(pos_of(del, "237") + 1) +
           " · CH2 · EU 237"},
      {&hc, -1, ""},
      {&hc, static_cast<int>(HC.size()), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(residue_summary(*c.chain, c.pos), c.want);
  }
  // The domain as the panel shows it, when given.
  EXPECT_EQ(residue_summary(hc, 0, "VHH"), "E1\nChain position 1 · VHH FR1 · IMGT 1");
  // A residue of no numbered domain: its chain position and domain only.
  const ChainNumbering linker = number_chain(cat({HC.substr(0, 120), "GGGGSGGGGSGGGGS", LC}));
  const std::string s = residue_summary(linker, 125);
  EXPECT_EQ(s, "G\nChain position 126 · Linker");
}

// The shared table of therapeutic V domains, when it is beside the repository.
std::vector<std::pair<std::string, bool>> table_vs() {
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& f : test::tsv_rows(MOBRIK_FV_TABLE)) {
    if (f.size() < 9) continue;
    for (int c = 0; c < 4; ++c)
      if (!f[4 + c].empty() && f[4 + c] != "na") out.emplace_back(f[4 + c], c % 2 == 0);
  }
  return out;
}

TEST(ImgtNumbering, WholeTherapeuticTableKeepsTheAnchorsAndTheOrder) {
  const auto rows = table_vs();
  if (rows.empty()) GTEST_SKIP() << "no " << MOBRIK_FV_TABLE;
  // IMGT order: 111, 111.1, 111.2, …, 112.2, 112.1, 112 (and the same at every loop top).
  const auto key = [](const std::string& number) {
    const auto dot = number.find('.');
    const double base = std::stoi(number.substr(0, dot));
    if (dot == std::string::npos) return base;
    const double ins = std::stoi(number.substr(dot + 1)) / 100.0;
    return base == 112 || base == 33 || base == 61 ? base - 0.5 + (0.49 - ins) : base + ins;
  };
  int numbered = 0, domains = 0;
  for (const auto& [v, heavy] : rows) {
    const std::string chain = heavy ? igg1_heavy(v) : cat({v, CL_KAPPA});
    const ChainNumbering n = number_chain(chain);
    for (const auto& s : n.segs) {
      if (s.kind != "V") continue;
      ++domains;
      if (s.cdrs.size() != 3) continue;
      ++numbered;
      SCOPED_TRACE(v);
      double last = 0;
      std::map<std::string, char> at;
      for (int p = s.start; p < s.end; ++p) {
        const std::string& num = n.numbers[p].number;
        if (num.empty()) continue;
        EXPECT_GT(key(num), last) << num;
        last = key(num);
        at[num] = static_cast<char>(n.residues[p]);
      }
      EXPECT_EQ(at["23"], 'C');
      EXPECT_EQ(at["41"], 'W');
      EXPECT_EQ(at["104"], 'C');
      // The J motif F/W-G-X-G at 118-121; a J of unusual letters ("SSQG") keeps its G 121.
      EXPECT_TRUE(at["118"] == 'W' || at["118"] == 'F' || at["121"] == 'G') << at["118"];
    }
    expect_labels_agree(n);
  }
  EXPECT_GT(numbered, domains * 95 / 100);
}

}  // namespace
}  // namespace mobrik
