// Real antibodies of every subclass and light-chain constant, V domains the J motifs miss, the
// whole therapeutic Fv table, bispecific pairing in every chain order and the unknown-stretch
// warning.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "core/sequence/annotate.h"
#include "core/construct/assemble.h"
#include "core/sequence/domains.h"
#include "core/sequence/mutations.h"
#include "core/draw/scene.h"

namespace mobrik {
namespace {

// Variable domains of marketed antibodies (Thera-SAbDab, as in the shared Fv table).
constexpr std::string_view VH_PEMBROLIZUMAB =
    "QVQLVQSGVEVKKPGASVKVSCKASGYTFTNYYMYWVRQAPGQGLEWMGGINPSNGGTNFNEKFKNRVTLTTDSSTTTAYMELKSLQFDD"
    "TAVYYCARRDYRFDMGFDYWGQGTTVTVSS";
constexpr std::string_view VH_PANITUMUMAB =
    "QVQLQESGPGLVKPSETLSLTCTVSGGSVSSGDYYWTWIRQSPGKGLEWIGHIYYSGNTNYNPSLKSRLTISIDTSKTQFSLKLSSVTAA"
    "DTAIYYCVRDRVTGAFDIWGQGTMVTVSS";
constexpr std::string_view VL_ABELACIMAB =
    "QSVLTQPPSASGTPGQRVTISCSGSSSNIGSNDVSWYQQLPGTAPKLLIYKNYNRPSGVPDRFSGSKSGTSASLAISGLQSEDEADYYCSA"
    "WDQRQFDVVFGGGTKLTVL";
constexpr std::string_view VH_MOSUNETUZUMAB_CD3 =
    "EVQLVQSGAEVKKPGASVKVSCKASGYTFTNYYIHWVRQAPGQGLEWIGWIYPGDGNTKYNEKFKGRATLTADTSTSTAYLELSSLRSED"
    "TAVYYCARDSYSNYYFDYWGQGTLVTVSS";
constexpr std::string_view VL_MOSUNETUZUMAB_CD3 =
    "DIVMTQSPDSLAVSLGERATINCKSSQSLLNSRTRKNYLAWYQQKPGQPPKLLIYWASTRESGVPDRFSGSGSGTDFTLTISSLQAEDVA"
    "VYYCTQSFILRTFGQGTKVEIK";
constexpr std::string_view VH_MOSUNETUZUMAB_CD20 =
    "EVQLVESGGGLVQPGGSLRLSCAASGYTFTSYNMHWVRQAPGKGLEWVGAIYPGNGDTSYNQKFKGRFTISVDKSKNTLYLQMNSLRAED"
    "TAVYYCARVVYYSNSYWYFDVWGQGTLVTVSS";
constexpr std::string_view VL_MOSUNETUZUMAB_CD20 =
    "DIQMTQSPSSLSASVGDRVTITCRASSSVSYMHWYQQKPGKAPKPLIYAPSNLASGVPSRFSGSGSGTDFTLTISSLQPEDFATYYCQQW"
    "SFNPPTFGQGTKVEIK";

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) s += p;
  return s;
}

// `seq` with the residue at `index` of `part` (which must occur in it once) replaced.
std::string mutate(std::string seq, std::string_view part, int index, char to) {
  const auto at = seq.find(part);
  EXPECT_NE(at, std::string::npos) << part;
  if (at != std::string::npos) seq[at + index] = to;
  return seq;
}

std::string igg1_heavy(std::string_view vh) {
  return cat({vh, CH1_IGG1, UPPER_HINGE, HINGE_IGG1, CH2_IGG1, CH3_IGG1});
}

struct Expected {
  std::string subtype, isotype;
  std::vector<std::string> labels;
};

std::vector<Expected> summary(const std::vector<Segment>& segs) {
  std::vector<Expected> out;
  for (const auto& s : segs) out.push_back({s.subtype, s.isotype, s.mutations()});
  return out;
}

bool operator==(const Expected& a, const Expected& b) {
  return a.subtype == b.subtype && a.isotype == b.isotype && a.labels == b.labels;
}

std::ostream& operator<<(std::ostream& o, const Expected& e) {
  o << e.subtype << "/" << e.isotype << "[";
  for (const auto& l : e.labels) o << l << " ";
  return o << "]";
}

// The Fc tag of a homodimeric IgG of this heavy chain and a kappa light chain.
const Note& fc_tag(const Scene& scene) {
  const auto it = std::find_if(scene.notes.begin(), scene.notes.end(),
                               [](const Note& n) { return n.kind == "fc"; });
  EXPECT_NE(it, scene.notes.end());
  return *it;
}

// The labels of a map's arm glyphs (V, CH1 and CL), sorted.
std::string arm_glyphs(const Scene& scene) {
  std::vector<std::string> labels;
  for (const auto& g : scene.glyphs)
    if (g.label == "VH" || g.label == "VL" || g.label == "CH1" || g.label == "CL")
      labels.push_back(g.label);
  std::sort(labels.begin(), labels.end());
  std::string out;
  for (const auto& l : labels) out += (out.empty() ? "" : " ") + l;
  return out;
}

TEST(Isotypes, RealHeavyChainsOfEverySubclass) {
  const std::string ch2_lala =
      mutate(mutate(std::string(CH2_IGG1), "APELLGG", 3, 'A'), "APEALGG", 4, 'A');
  const std::string ch2_g2_va_ga =
      mutate(mutate(std::string(CH2_IGG2), "APPVAGP", 3, 'A'), "APPAAGP", 5, 'A');
  const std::string ch2_g2_delta_a =  // A330S/P331S on the IgG2 of bococizumab
      mutate(mutate(std::string(CH2_IGG2), "KGLPAPIE", 4, 'S'), "KGLPSPIE", 5, 'S');
  const std::string ch2_g4_fala =
      mutate(mutate(std::string(CH2_IGG4), "APEFLGG", 3, 'A'), "APEALGG", 4, 'A');
  const std::string hinge_s228p = mutate(std::string(HINGE_IGG4), "CPSCP", 2, 'P');
  const std::string ch3_g4_no_k = std::string(CH3_IGG4.substr(0, CH3_IGG4.size() - 1));
  struct Case {
    const char* what;
    std::string heavy;
    std::vector<Expected> segs;
    std::string tag, ink;
  };
  const std::string vh(VH_PEMBROLIZUMAB);
  const Case cases[] = {
      {"pembrolizumab: IgG4 S228P, no C-terminal lysine",
       cat({vh, CH1_IGG4, hinge_s228p, CH2_IGG4, ch3_g4_no_k}),
       {{"VH", "", {}},
        {"CH1", "IgG4", {}},
        {"Hinge", "IgG4", {"S228P"}},
        {"CH2", "IgG4", {}},
        {"CH3", "IgG4", {}}},
       "IgG4 \u00b7 S228P",
       std::string(FC_WT_COLOR)},
      {"IgG4 S228P with F234A/L235A",
       cat({vh, CH1_IGG4, hinge_s228p, ch2_g4_fala, CH3_IGG4}),
       {{"VH", "", {}},
        {"CH1", "IgG4", {}},
        {"Hinge", "IgG4", {"S228P"}},
        {"CH2", "IgG4", {"F234A", "L235A"}},
        {"CH3", "IgG4", {}}},
       "IgG4 \u00b7 S228P, F234A, L235A",
       std::string(FC_NULL_COLOR)},
      {"unmodified IgG4: its F234 and S330/S331 are no engineering",
       cat({vh, CH1_IGG4, HINGE_IGG4, CH2_IGG4, CH3_IGG4}),
       {{"VH", "", {}},
        {"CH1", "IgG4", {}},
        {"Hinge", "IgG4", {}},
        {"CH2", "IgG4", {}},
        {"CH3", "IgG4", {}}},
       "IgG4 \u00b7 wild type",
       std::string(FC_WT_COLOR)},
      {"panitumumab: IgG2",
       cat({VH_PANITUMUMAB, CH1_IGG2, HINGE_IGG2, CH2_IGG2, CH3_IGG2}),
       {{"VH", "", {}},
        {"CH1", "IgG2", {}},
        {"Hinge", "IgG2", {}},
        {"CH2", "IgG2", {}},
        {"CH3", "IgG2", {}}},
       "IgG2 \u00b7 wild type",
       std::string(FC_WT_COLOR)},
      {"IgG2 V234A/G237A, numbered past the missing EU 236",
       cat({VH_PANITUMUMAB, CH1_IGG2, HINGE_IGG2, ch2_g2_va_ga, CH3_IGG2}),
       {{"VH", "", {}},
        {"CH1", "IgG2", {}},
        {"Hinge", "IgG2", {}},
        {"CH2", "IgG2", {"V234A", "G237A"}},
        {"CH3", "IgG2", {}}},
       "IgG2 \u00b7 V234A, G237A",
       std::string(FC_NULL_COLOR)},
      {"IgG2 A330S/P331S",
       cat({VH_PANITUMUMAB, CH1_IGG2, HINGE_IGG2, ch2_g2_delta_a, CH3_IGG2}),
       {{"VH", "", {}},
        {"CH1", "IgG2", {}},
        {"Hinge", "IgG2", {}},
        {"CH2", "IgG2", {"A330S", "P331S"}},
        {"CH3", "IgG2", {}}},
       "IgG2 \u00b7 A330S, P331S",
       std::string(FC_NULL_COLOR)},
      {"IgG3 and its long hinge",
       cat({vh, CH1_IGG3, HINGE_IGG3, CH2_IGG3, CH3_IGG3}),
       {{"VH", "", {}},
        {"CH1", "IgG3", {}},
        {"Hinge", "IgG3", {}},
        {"CH2", "IgG3", {}},
        {"CH3", "IgG3", {}}},
       "IgG3 \u00b7 wild type",
       std::string(FC_WT_COLOR)},
      {"IgG1 LALA keeps IgG1's texts",
       cat({vh, CH1_IGG1, UPPER_HINGE, HINGE_IGG1, ch2_lala, CH3_IGG1}),
       {{"VH", "", {}},
        {"CH1", "IgG1", {}},
        {"Hinge", "IgG1", {}},
        {"CH2", "IgG1", {"L234A", "L235A"}},
        {"CH3", "IgG1", {}}},
       "L234A, L235A",
       std::string(FC_NULL_COLOR)},
  };
  const std::string light = cat({VL_MOSUNETUZUMAB_CD20, CL_KAPPA});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto segs = annotate_chain(c.heavy);
    EXPECT_EQ(architecture_string(segs), "VH-CH1-Hinge-CH2-CH3");
    EXPECT_EQ(summary(segs), c.segs);
    // The hinge runs from CH1 to CH2, whatever its length.
    ASSERT_EQ(segs.size(), 5u);
    EXPECT_EQ(segs[2].start, segs[1].end);
    EXPECT_EQ(segs[2].end, segs[3].start);
    const Scene scene = build_scene({{"H", c.heavy, {"PD-1"}}, {"L", light, {"PD-1"}}});
    EXPECT_EQ(fc_tag(scene).text, c.tag);
    EXPECT_EQ(fc_tag(scene).color, c.ink);
    EXPECT_EQ(arm_glyphs(scene), "CH1 CH1 CL CL VH VH VL VL");
  }
}

TEST(Isotypes, IgG4HingeSitesAndDeadHinge) {
  // EU numbers of the IgG4 and IgG2 hinges, gaps included.
  const ConstantRef* g4 = nullptr;
  const ConstantRef* g2 = nullptr;
  for (const auto& r : CONSTANT_REFS) {
    if (r.name == "Hinge" && r.isotype == "IgG4") g4 = &r;
    if (r.name == "Hinge" && r.isotype == "IgG2") g2 = &r;
  }
  ASSERT_TRUE(g4 && g2);
  EXPECT_EQ(eu_number(*g4, 0), 216);
  EXPECT_EQ(eu_number(*g4, 4), 220);  // G220, where IgG1 has its light-chain cysteine
  EXPECT_EQ(eu_number(*g4, 9), 228);  // S228
  EXPECT_EQ(eu_number(*g4, 11), 230);
  EXPECT_EQ(eu_number(*g2, 3), 219);  // C219
  EXPECT_EQ(eu_number(*g2, 5), 222);  // V222
  EXPECT_EQ(eu_number(*g2, 7), 226);  // C226
  // IgG2 keeps its hinge when only C219/C220 go; both core cysteines gone demote it.
  const std::string vh(VH_PANITUMUMAB);
  const std::string c219s =
      mutate(mutate(std::string(HINGE_IGG2), "ERKCC", 3, 'S'), "ERKSC", 4, 'S');
  auto segs = annotate_chain(cat({vh, CH1_IGG2, c219s, CH2_IGG2, CH3_IGG2}));
  ASSERT_EQ(segs.size(), 5u);
  EXPECT_EQ(segs[2].subtype, "Hinge");
  EXPECT_EQ(segs[2].mutations(), (std::vector<std::string>{"C219S", "C220S"}));
  const std::string core_dead =
      mutate(mutate(std::string(HINGE_IGG2), "ECPPCP", 1, 'S'), "ESPPCP", 4, 'S');
  segs = annotate_chain(cat({vh, CH1_IGG2, core_dead, CH2_IGG2, CH3_IGG2}));
  ASSERT_EQ(segs.size(), 5u);
  EXPECT_EQ(segs[2].subtype, "Linker");
  // Catalog lookups by subclass: IgG4's own F234 is no engineering, IgG1's L234F is.
  EXPECT_EQ(classify("L234F"), FC);
  EXPECT_EQ(classify("F234A", "IgG4"), FC);
  EXPECT_EQ(classify("F234A", "IgG1"), std::nullopt);
  EXPECT_EQ(classify("S228P", "IgG4"), std::nullopt);  // named in the tag, not silencing
  ASSERT_NE(fc_substitution("S228P", "IgG4"), nullptr);
  EXPECT_FALSE(fc_substitution("S228P", "IgG4")->silencing);
  EXPECT_EQ(classify("T366W", "IgG4"), KIH);
}

TEST(Isotypes, LambdaAntibodyOfEveryConstant) {
  for (auto cl : {CL_LAMBDA1, CL_LAMBDA, CL_LAMBDA3, CL_LAMBDA7}) {
    const auto segs = annotate_chain(cat({VL_ABELACIMAB, cl}));
    SCOPED_TRACE(std::string(cl.substr(0, 10)));
    EXPECT_EQ(architecture_string(segs), "VL-CL");
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[1].isotype, "lambda");
    EXPECT_EQ(segs[1].identity, 1.0);
    EXPECT_TRUE(segs[1].mut_sites.empty());
    EXPECT_EQ(segs[1].start, static_cast<int>(VL_ABELACIMAB.size()));
  }
  // The kappa constant stays the one kappa reference.
  const auto segs = annotate_chain(cat({VL_MOSUNETUZUMAB_CD20, CL_KAPPA}));
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[1].isotype, "kappa");
}

TEST(FrameworkV, DomainsTheJMotifsMiss) {
  struct Case {
    const char* what;
    std::string_view v;
    const char* type;
  };
  const Case cases[] = {
      {"rituximab VH, murine TVSA end",
       "QVQLQQPGAELVKPGASVKMSCKASGYTFTSYNMHWVKQTPGRGLEWIGAIYPGNGDTSYNQKFKGKATLTADKSSSTAYMQLSSLTS"
       "EDSAVYYCARSTYYGGDWYFNVWGAGTTVTVSA",
       "VH"},
      {"cetuximab VH",
       "QVQLKQSGPGLVQPSQSLSITCTVSGFSLTNYGVHWVRQSPGKGLEWLGVIWSGGNTDYNTPFTSRLSINKDNSKSQVFFKMNSLQSN"
       "DTAIYYCARALTYYDYEFAYWGQGTLVTVSA",
       "VH"},
      {"brentuximab VH",
       "QIQLQQSGPEVVKPGASVKISCKASGYTFTDYYITWVKQKPGQGLEWIGWIYPGSGNTKYNEKFKGKATLTVDTSSSTAFMQLSSLTS"
       "EDTAVYFCANYGNYWFAYWGQGTQVTVSA",
       "VH"},
      {"WGQGILVTVSS",
       "EVQLVESGGGVVRPGGSLRLSCVASGVTFDDYGMSWVRQAPGKGLEWVSGINWNGGDTDYSDSVKGRFTISRDNAKNSLYLQMNSLRA"
       "EDTALYYCARDFYGSGSYYHVPFDYWGQGILVTVSS",
       "VH"},
      {"olaratumab VH, WDQG",
       "QLQLQESGPGLVKPSETLSLTCTVSGGSINSSSYYWGWLRQSPGKGLEWIGSFFYTGSTYYNPSLRSRLTISVDTSKNQFSLMLSSVT"
       "AADTAVYYCARQSTYYYGSGNYYGWFDRWDQGTLVTVSS",
       "VH"},
      {"infliximab VL, FGSGTNLEVK",
       "DILLTQSPAILSVSPGERVSFSCRASQFVGSSIHWYQQRTNGSPRLLIKYASESMSGIPSRFSGSGSGTDFTLSINTVESEDIADYY"
       "CQQSHSWPFTFGSGTNLEVK",
       "VL"},
      {"cemiplimab VL, FGPGTVVDFR",
       "DIQMTQSPSSLSASVGDSITITCRASLSINTFLNWYQQKPGKAPNLLIYAASSLHGGVPSRFSGSGSGTDFTLTIRTLQPEDFATYY"
       "CQQSSNTPFTFGPGTVVDFR",
       "VL"},
      {"lutikizumab VL, FGQGTKLQIT",
       "DIQMTQSPSSLSASVGDRVTITCRASGNIHNYLTWYQQTPGKAPKLLIYNAKTLADGVPSRFSGSGSGTDYTFTISSLQPEDIATYY"
       "CQHFWSIPYTFGQGTKLQIT",
       "VL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool vh = std::string_view(c.type) == "VH";
    const std::string chain = vh ? igg1_heavy(c.v) : cat({c.v, CL_KAPPA});
    const auto segs = annotate_chain(chain);
    ASSERT_FALSE(segs.empty());
    EXPECT_EQ(segs[0].kind, SegmentKind::V);
    EXPECT_EQ(segs[0].subtype, c.type);
    EXPECT_EQ(segs[0].start, 0);
    EXPECT_EQ(segs[0].end, static_cast<int>(c.v.size()));
    EXPECT_EQ(architecture_string(segs), vh ? "VH-CH1-Hinge-CH2-CH3" : "VL-CL");
    // Alone, and in an scFv whose linker the framework V must not take, in both domain orders
    // beside a partner of the other type; two of a kind joined by the linker form no scFv.
    const auto lone = annotate_chain(c.v);
    ASSERT_EQ(lone.size(), 1u);
    EXPECT_EQ(lone[0].end, static_cast<int>(c.v.size()));
    const std::string linker = "GGGGSGGGGSGGGGS";
    const std::string_view partner = vh ? VL_ABELACIMAB : VH_PEMBROLIZUMAB;
    for (const bool first : {true, false}) {
      const std::string_view a = first ? c.v : partner, b = first ? partner : c.v;
      const auto scfv = annotate_chain(cat({a, linker, b}));
      ASSERT_EQ(scfv.size(), 3u);
      EXPECT_EQ(scfv[0].end, static_cast<int>(a.size()));
      EXPECT_EQ(scfv[1].subtype, "Linker");
      EXPECT_EQ(scfv[2].start, static_cast<int>(a.size() + linker.size()));
      EXPECT_EQ(scfv[2].end, static_cast<int>(a.size() + linker.size() + b.size()));
      EXPECT_EQ(architecture_string(scfv), "scFv");
    }
    const auto twins = annotate_chain(cat({c.v, linker, c.v}));
    ASSERT_EQ(twins.size(), 3u);
    EXPECT_EQ(twins[2].start, static_cast<int>(c.v.size() + linker.size()));
    EXPECT_EQ(architecture_string(twins), vh ? "VHH-VHH" : "VL-VL");
  }
  // Whole maps: rituximab (its VH ends "TVSA"), cetuximab (likewise) and infliximab (its VL
  // ends "FGSGTNLEVK") draw both arms with their light chains and one label per arm.
  const std::pair<std::string_view, std::string_view> antibodies[] = {
      {cases[0].v,
       "QIVLSQSPAILSASPGEKVTMTCRASSSVSYIHWFQQKPGSSPKPWIYATSNLASGVPVRFSGSGSGTSYSLTISRVEAEDAATYYCQ"
       "QWTSNPPTFGGGTKLEIK"},
      {cases[1].v,
       "DILLTQSPVILSVSPGERVSFSCRASQSIGTNIHWYQQRTNGSPRLLIKYASESISGIPSRFSGSGSGTDFTLSINSVESEDIADYYC"
       "QQNNNWPTTFGAGTKLELK"},
      {"EVKLEESGGGLVQPGGSMKLSCVASGFIFSNHWMNWVRQSPEKGLEWVAEIRSKSINSATHYAESVKGRFTISRDDSKSAVYLQMTD"
       "LRTEDTGVYYCSRNYYGSTYDYWGQGTTLTVSS",
       cases[5].v},
  };
  for (const auto& [vh, vl] : antibodies) {
    const Scene scene =
        build_scene({{"H", igg1_heavy(vh), {"CD20"}}, {"L", cat({vl, CL_KAPPA}), {"CD20"}}});
    EXPECT_EQ(arm_glyphs(scene), "CH1 CH1 CL CL VH VH VL VL");
    EXPECT_EQ(std::count_if(scene.notes.begin(), scene.notes.end(),
                            [](const Note& n) { return n.kind == "target"; }),
              2);
  }
  // Constant domains, hinges, linkers and a stretch without the framework stay what they are.
  const std::string noise(120, 'A');
  const auto segs = annotate_chain(cat({noise, CH1_IGG1, UPPER_HINGE, HINGE_IGG1, CH2_IGG1}));
  ASSERT_FALSE(segs.empty());
  EXPECT_EQ(segs[0].kind, SegmentKind::unknown);
  EXPECT_EQ(architecture_string(segs), "CH1-Hinge-CH2");
}

// The shared table of therapeutic V domains, every column, when it is beside the repository.
struct TableV {
  std::string name, column, v;
  bool lambda;
};

std::vector<TableV> read_table() {
  std::vector<TableV> out;
  std::ifstream in(MOBRIK_FV_TABLE);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, '\t');) f.push_back(cell);
    if (f.size() < 9) continue;
    const auto light = [&](int k) {
      const auto semi = f[3].find(';');
      const std::string t = k == 0 || semi == std::string::npos ? f[3] : f[3].substr(semi + 1);
      return t.rfind("Lambda", 0) == 0;
    };
    const char* cols[] = {"vh", "vl", "vh2", "vl2"};
    for (int c = 0; c < 4; ++c)
      if (!f[4 + c].empty() && f[4 + c] != "na")
        out.push_back({f[0], cols[c], f[4 + c], light(c / 2)});
  }
  return out;
}

TEST(FrameworkV, WholeTherapeuticTable) {
  const auto rows = read_table();
  if (rows.empty()) GTEST_SKIP() << "no " << MOBRIK_FV_TABLE;
  const RE2 vh_j{std::string(VH_J)}, vl_j{std::string(VL_J)};
  int total = 0, found = 0, j_found = 0;
  std::vector<std::string> misses;
  for (const auto& r : rows) {
    const bool heavy = r.column[1] == 'h';
    const std::string chain = heavy ? igg1_heavy(r.v) : cat({r.v, r.lambda ? CL_LAMBDA : CL_KAPPA});
    const auto segs = annotate_chain(chain);
    const int end = static_cast<int>(r.v.size());
    ++total;
    const bool ok = std::any_of(segs.begin(), segs.end(), [&](const Segment& s) {
      return s.kind == "V" && s.subtype == (heavy ? "VH" : "VL") && std::abs(s.end - end) <= 2;
    });
    found += ok;
    if (!ok) misses.push_back(r.name + " " + r.column);
    // Where a J motif closes the V, the domain ends with the motif as before, starts at the
    // chain's first residue (a G/S run inside framework 1, "…ESGGGSVQ…", is no linker) and
    // nothing else is added.
    re2::StringPiece text(r.v), m;
    int j_end = -1;
    for (const RE2* re : {&vh_j, &vl_j}) {
      std::size_t pos = 0;
      while (re->Match(text, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
        const int e = static_cast<int>(m.data() - text.data() + m.size());
        if (std::abs(e - end) <= 2) j_end = std::max(j_end, e);
        pos = static_cast<std::size_t>(e);
      }
    }
    if (j_end < 0) continue;
    ++j_found;
    const auto vs =
        std::count_if(segs.begin(), segs.end(), [](const Segment& s) { return s.kind == "V"; });
    EXPECT_EQ(vs, 1) << r.name;
    const auto v =
        std::find_if(segs.begin(), segs.end(), [](const Segment& s) { return s.kind == "V"; });
    ASSERT_NE(v, segs.end()) << r.name;
    EXPECT_EQ(v->start, 0) << r.name;
    EXPECT_EQ(v->end, j_end) << r.name;
  }
  EXPECT_EQ(total, 2533);
  EXPECT_GE(j_found, 2390);
  EXPECT_GE(found, total * 995 / 1000);
  // The table's two V domains that carry three extra residues ("…TVLEPK").
  EXPECT_EQ(misses, (std::vector<std::string>{"Plamotamab vl2", "Vibecotamab vl2"}));
}

// Glyphs, connectors, shapes and notes as sorted text, free of segment ids and input order.
std::vector<std::string> picture(const Scene& s) {
  std::vector<std::string> out;
  const auto line = [&](std::initializer_list<std::string> words) {
    std::string t;
    for (const auto& w : words) t.append(w).append(" ");
    out.push_back(std::move(t));
  };
  const auto num = [](double v) { return std::to_string(std::lround(v * 1000)); };
  for (const auto& g : s.glyphs) line({"g", num(g.x), num(g.y), num(g.angle), g.fill, g.label});
  for (const auto& c : s.connectors) {
    std::string pts;
    for (double p : c.pts) pts.append(num(p)).append(",");
    line({"c", std::string(c.type.name()), c.color, pts});
  }
  for (const auto& sh : s.shapes) line({"s", num(sh.x), num(sh.y), sh.fill});
  for (const auto& n : s.notes) line({"n", num(n.x), num(n.y), n.text, n.color});
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Pairing, BispecificInEveryChainOrderDrawsTheSameMap) {
  // Mosunetuzumab: a knob-into-hole IgG1 with one light chain per antigen.
  const std::string knob = mutate(std::string(CH3_IGG1), "TCLVK", 0, 'W');  // T366W
  std::string hole = mutate(std::string(CH3_IGG1), "TCLVK", 0, 'S');        // T366S
  hole = mutate(hole, "SCLVK", 2, 'A');                                     // L368A
  hole = mutate(hole, "FFLYSK", 3, 'V');                                    // Y407V
  const ChainRecord h1{
      "HC-CD3",
      cat({VH_MOSUNETUZUMAB_CD3, CH1_IGG1, UPPER_HINGE, HINGE_IGG1, CH2_IGG1, knob}),
      {"CD3"}};
  const ChainRecord h2{
      "HC-CD20",
      cat({VH_MOSUNETUZUMAB_CD20, CH1_IGG1, UPPER_HINGE, HINGE_IGG1, CH2_IGG1, hole}),
      {"CD20"}};
  const ChainRecord l1{"LC-CD3", cat({VL_MOSUNETUZUMAB_CD3, CL_KAPPA}), {"CD3"}};
  const ChainRecord l2{"LC-CD20", cat({VL_MOSUNETUZUMAB_CD20, CL_KAPPA}), {"CD20"}};
  const TargetColors colors{{"CD3", "#1565c0"}, {"CD20", "#2e7d32"}};
  const std::vector<std::vector<ChainRecord>> orders = {
      {h1, h2, l1, l2}, {h2, h1, l1, l2}, {h1, h2, l2, l1}, {h2, h1, l2, l1}};
  std::vector<std::vector<std::string>> pictures;
  for (const auto& chains : orders) {
    const Scene s = build_scene(chains, "", colors);
    int labels = 0;
    for (const auto& n : s.notes) labels += n.kind == "target";
    EXPECT_EQ(labels, 2);  // one per arm: each Fab's VH and VL name one antigen
    pictures.push_back(picture(s));
  }
  for (std::size_t k = 1; k < pictures.size(); ++k) EXPECT_EQ(pictures[k], pictures[0]) << k;
  // Ambiguous: both light chains name one arm's antigen; input order holds.
  const ChainRecord l2_cd3{"LC-2", l2.seq, {"CD3"}};
  const Scene s = build_scene({h1, h2, l2_cd3, l1}, "", colors);
  int labels = 0;
  for (const auto& n : s.notes) labels += n.kind == "target";
  EXPECT_EQ(labels, 3);  // the CD3 arm's VL is l2's, named CD3: one label; the CD20 arm two
}

TEST(UnknownStretches, WarnedFromTheSizeOfADomain) {
  const std::string vh(VH_PEMBROLIZUMAB);
  std::string tail;
  for (int i = 0; tail.size() < 80; ++i) tail += "DEKNQR"[i % 6];
  const std::string chain = igg1_heavy(vh) + tail;
  const auto segs = annotate_chain(chain);
  const auto w = unknown_stretch_warnings("H1", segs);
  ASSERT_EQ(w.size(), 1u);
  const int from = static_cast<int>(igg1_heavy(vh).size()) + 1;
  EXPECT_EQ(w[0], "chain H1: residues " + std::to_string(from) + "\u2013" +
                      std::to_string(from + 79) + " (80) match no known domain");
  EXPECT_TRUE(
      unknown_stretch_warnings("H1", annotate_chain(chain.substr(0, chain.size() - 1))).empty());
  EXPECT_TRUE(unknown_stretch_warnings("H1", annotate_chain(igg1_heavy(vh))).empty());
}

}  // namespace
}  // namespace mobrik
