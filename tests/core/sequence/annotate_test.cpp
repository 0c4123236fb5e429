#include "core/sequence/annotate.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sequence/domains.h"
#include "core/sequence/example_data.h"
#include "core/sequence/io_chains.h"

namespace mobrik {
namespace {

const std::vector<ChainRecord>& example() {
  static const auto recs = parse_fasta_text(EXAMPLE_FASTA);
  return recs;
}
const std::string& heavy() {
  return example()[0].seq;
}
const std::string& light() {
  return example()[1].seq;
}
std::string vh() {
  return heavy().substr(0, 120);
}
std::string vl() {
  return light().substr(0, 107);
}
std::string g4s(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "GGGGS";
  return s;
}
std::string replaced(std::string s, std::string_view from, std::string_view to) {
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return s.replace(at, from.size(), to);
}

// One line per segment: subtype, range and every mark that is set, so a table row shows the
// whole annotation at a glance.
std::string describe(const Segment& s) {
  std::string out =
      std::string(s.kind.name()) + "/" + s.subtype + " " + std::to_string(s.start) + "-" + std::to_string(s.end);
  if (s.identity != 1.0) {
    char buf[32];
    out += " id=" + std::string(buf, std::to_chars(buf, buf + 32, s.identity).ptr);
  }
  for (const auto& m : s.mut_sites) out += " " + m.label + "@" + std::to_string(m.pos);
  if (s.scfv) out += " scfv" + std::to_string(s.scfv);
  if (s.scfab) out += " scfab" + std::to_string(s.scfab);
  if (s.ds_cys >= 0) out += " cys@" + std::to_string(s.ds_cys);
  if (s.ds_ko >= 0) out += " ko@" + std::to_string(s.ds_ko);
  return out;
}
std::vector<std::string> describe(const std::vector<Segment>& segs) {
  std::vector<std::string> out;
  for (const auto& s : segs) out.push_back(describe(s));
  return out;
}

TEST(AnnotateChain, WorkedExampleHeavyAndLightChain) {
  ASSERT_EQ(heavy().size(), 450u);
  const auto h = annotate_chain(heavy());
  EXPECT_EQ(describe(h), (std::vector<std::string>{
                             "V/VH 0-120",
                             "constant/CH1 120-218",
                             "constant/Hinge 218-233",
                             "constant/CH2 233-343",
                             "constant/CH3 343-450 id=0.981 D356E@358 L358M@360",
                         }));
  EXPECT_EQ(architecture_string(h), "VH-CH1-Hinge-CH2-CH3");
  const auto l = annotate_chain(light());
  EXPECT_EQ(describe(l), (std::vector<std::string>{"V/VL 0-107", "constant/CL 107-214"}));
  EXPECT_EQ(architecture_string(l), "VL-CL");
}

TEST(AnnotateChain, Constructions) {
  const std::string hinge(HINGE_IGG1), ch1(CH1_IGG1), ch2(CH2_IGG1), ch3(CH3_IGG1);
  const std::string cl(CL_KAPPA), upper(UPPER_HINGE), sp(SIGNAL_PEPTIDE);
  const std::string dead_hinge = replaced(replaced(hinge, "TC", "TS"), "PC", "PS");
  struct Case {
    const char* what;
    std::string seq;
    std::string arch;
    std::vector<std::string> segs;
  };
  const Case cases[] = {
      {"scFv-Fc",
       vh() + g4s(3) + vl() + hinge + ch2 + ch3,
       "scFv-Hinge-CH2-CH3",
       {"V/VH 0-120 scfv1", "linker/Linker 120-135 scfv1", "V/VL 135-242 scfv1",
        "constant/Hinge 242-252", "constant/CH2 252-362", "constant/CH3 362-469"}},
      {"scFv-Fc with a linker before the hinge",
       vh() + g4s(3) + vl() + g4s(1) + hinge + ch2 + ch3,
       "scFv-Hinge-CH2-CH3",
       {"V/VH 0-120 scfv1", "linker/Linker 120-135 scfv1", "V/VL 135-242 scfv1",
        "linker/Linker 242-247", "constant/Hinge 247-257", "constant/CH2 257-367",
        "constant/CH3 367-474"}},
      {"silenced Fc and knob",
       vh() + ch1 + upper + hinge + replaced(ch2, "APELLGG", "APEAAGG") +
           replaced(ch3, "SLTCLV", "SLWCLV"),
       "VH-CH1-Hinge-CH2-CH3",
       {"V/VH 0-120", "constant/CH1 120-218", "constant/Hinge 218-233",
        "constant/CH2 233-343 id=0.982 L234A@236 L235A@237",
        "constant/CH3 343-450 id=0.991 T366W@368"}},
      {"VHH-Fc",
       vh() + upper + hinge + ch2 + ch3,
       "VHH-Hinge-CH2-CH3",
       {"V/VH 0-120", "constant/Hinge 120-135", "constant/CH2 135-245", "constant/CH3 245-352"}},
      {"IgG with C-terminal scFv",
       heavy() + g4s(2) + vh() + g4s(3) + vl(),
       "VH-CH1-Hinge-CH2-CH3-scFv",
       {"V/VH 0-120", "constant/CH1 120-218", "constant/Hinge 218-233", "constant/CH2 233-343",
        "constant/CH3 343-450 id=0.981 D356E@358 L358M@360", "linker/Linker 450-460",
        "V/VH 460-580 scfv1", "linker/Linker 580-595 scfv1", "V/VL 595-702 scfv1"}},
      {"scFab-Fc",
       vl() + cl + g4s(6) + vh() + ch1 + upper + hinge + ch2 + ch3,
       "scFab-Hinge-CH2-CH3",
       {"V/VL 0-107 scfab1", "constant/CL 107-214 scfab1", "linker/Linker 214-244 scfab1",
        "V/VH 244-364 scfab1", "constant/CH1 364-462 scfab1", "constant/Hinge 462-477",
        "constant/CH2 477-587", "constant/CH3 587-694"}},
      {"signal peptide",
       sp + light(),
       "SP-VL-CL",
       {"signal/SignalPeptide 0-19", "V/VL 19-126", "constant/CL 126-233"}},
      {"tandem Fab joined by a dead hinge",
       vh() + ch1 + "EPKSS" + dead_hinge + vh() + ch1 + upper + hinge + ch2 + ch3,
       "VH-CH1-VH-CH1-Hinge-CH2-CH3",
       {"V/VH 0-120", "constant/CH1 120-218", "linker/Linker 218-233 id=0.8", "V/VH 233-353",
        "constant/CH1 353-451", "constant/Hinge 451-466", "constant/CH2 466-576",
        "constant/CH3 576-683"}},
      {"light chain without its interchain cysteine",
       light().substr(0, 213) + "A",
       "VL-CL",
       {"V/VL 0-107", "constant/CL 107-214 id=0.991 C214A@213 ko@213"}},
      {"disulfide-stabilised scFv",
       replaced(vh(), "WVRQAPGKGLEW", "WVRQAPGKCLEW") + g4s(4) +
           replaced(vl(), "FGQGTKVEIK", "FGCGTKVEIK"),
       "scFv",
       {"V/VH 0-120 scfv1 cys@43", "linker/Linker 120-140 scfv1", "V/VL 140-247 scfv1 cys@239"}},
      {"CrossFab light chain: a VH beside a CL is no VHH",
       vh() + cl,
       "VH-CL",
       {"V/VH 0-120", "constant/CL 120-227"}},
      {"two VHH joined by a linker form no scFv",
       vh() + g4s(3) + vh(),
       "VHH-VHH",
       {"V/VH 0-120", "linker/Linker 120-135", "V/VH 135-255"}},
      {"diabody chain: a linker under 12 residues cannot fold back",
       vl() + g4s(1) + vh(),
       "VL-VH",
       {"V/VL 0-107", "linker/Linker 107-112", "V/VH 112-232"}},
      {"twelve residues fold back into an scFv",
       vl() + g4s(2) + "GG" + vh(),
       "scFv",
       {"V/VL 0-107 scfv1", "linker/Linker 107-119 scfv1", "V/VH 119-239 scfv1"}},
      {"218 linker",
       vh() + "GSTSGSGKPGSGEGSTKG" + vl(),
       "scFv",
       {"V/VH 0-120 scfv1", "linker/Linker 120-138 scfv1", "V/VL 138-245 scfv1"}},
      {"helical linker",
       vl() + "AEAAAKEAAAKEAAAKA" + vh(),
       "scFv",
       {"V/VL 0-107 scfv1", "linker/Linker 107-124 scfv1", "V/VH 124-244 scfv1"}},
      {"(G4S)n with T, K and E",
       vh() + "GGGGTGGGGKGGGGE" + vl(),
       "scFv",
       {"V/VH 0-120 scfv1", "linker/Linker 120-135 scfv1", "V/VL 135-242 scfv1"}},
      {"IgA1 hinge linker",
       vh() + "PSTPPTPSPSTPPTPSPS" + vl(),
       "scFv",
       {"V/VH 0-120 scfv1", "linker/Linker 120-138 scfv1", "V/VL 138-245 scfv1"}},
      {"dual-variable-domain heavy chain with a CH1-derived linker",
       vh() + "ASTKGP" + vh() + ch1,
       "VH-VH-CH1",
       {"V/VH 0-120", "linker/Linker 120-126", "V/VH 126-246", "constant/CH1 246-344"}},
      {"dual-variable-domain light chain with a CL-derived linker",
       vl() + "TVAAPSVFIFPP" + vl() + cl,
       "VL-VL-CL",
       {"V/VL 0-107", "linker/Linker 107-119", "V/VL 119-226", "constant/CL 226-333"}},
      {"empty", "", "", {}},
      {"white space only", " \t\n ", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto segs = annotate_chain(c.seq);
    EXPECT_EQ(describe(segs), c.segs);
    EXPECT_EQ(architecture_string(segs), c.arch);
  }
}

TEST(AnnotateChain, CleansCaseAndSurroundingSpace) {
  std::string lower = heavy();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(annotate_chain("  " + lower + "\n"), annotate_chain(heavy()));
  EXPECT_EQ(clean_sequence(" ac\n"), "AC");
}

TEST(AnnotateChain, HingeBehindSignalPeptideStaysOutOfIt) {
  // A signal peptide whose last five residues read like an upper hinge: the hinge right
  // behind it must not be extended back into it.
  const std::string sp = "MGWSCIILFLVATAEPKSC";
  const auto segs =
      annotate_chain(sp + std::string(HINGE_IGG1) + std::string(CH2_IGG1) + std::string(CH3_IGG1));
  ASSERT_GE(segs.size(), 2u);
  EXPECT_EQ(describe(segs[0]), "signal/SignalPeptide 0-19 id=0.7368421052631579");
  EXPECT_EQ(describe(segs[1]), "constant/Hinge 19-29");
  for (std::size_t i = 1; i < segs.size(); ++i) EXPECT_LE(segs[i - 1].end, segs[i].start);
}

TEST(AnnotateChain, SignalPeptideOnlyNearTheStart) {
  const std::string sp(SIGNAL_PEPTIDE);
  EXPECT_EQ(annotate_chain("MKL" + sp + light())[0].subtype, "SignalPeptide");
  EXPECT_EQ(annotate_chain("MKL" + sp + light())[0].start, 3);
  // Best placement at offset 4 is taken and then refused.
  EXPECT_NE(annotate_chain("MKLA" + sp + light())[0].kind, SegmentKind::signal);
  EXPECT_NE(annotate_chain(sp.substr(0, 18))[0].kind, SegmentKind::signal);
}

TEST(AnnotateChain, ResiduesOutsideAsciiCountOnce) {
  // A Greek letter stands where the CL's last residue was: one residue, upper-cased in the label.
  const auto segs = annotate_chain(light().substr(0, 213) + "\xCE\xB1");  // α
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[1].end, 214);
  ASSERT_EQ(segs[1].mut_sites.size(), 1u);
  EXPECT_EQ(segs[1].mut_sites[0].label, "C214\xCE\x91");  // Α
  EXPECT_EQ(segs[1].ds_ko, 213);
  EXPECT_EQ(clean_sequence("\xCE\xB1"
                           "b\xC3\x9F"),
            "\xCE\x91"
            "B\xC3\x9F");  // ß has no one-letter upper case
}

TEST(AnnotateChain, DisulfideCysteineIsTheFirstCInTheMatch) {
  // The "." of the VH pattern may itself be a C: that earlier C is the mark.
  const auto segs = annotate_chain(replaced(vh(), "WVRQAPGKGLEW", "WVRQCPGKCLEW"));
  ASSERT_EQ(segs[0].subtype, "VH");
  EXPECT_EQ(segs[0].ds_cys, 39);
}

TEST(AnnotateChain, IdentityRoundsToThreeDecimalsHalfEven) {
  // 78 of 96 compared (a CH1 cut after 96 residues, 18 of them changed) is 0.8125 exactly.
  std::string ch1(CH1_IGG1.substr(0, 96));
  for (int i = 0; i < 18; ++i) ch1[2 + 5 * i] = ch1[2 + 5 * i] == 'W' ? 'Y' : 'W';
  const auto segs = annotate_chain(ch1);
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_EQ(segs[0].identity, 0.812);
}

TEST(ArchitectureTokens, GroupsAndHeavyOnlyDomains) {
  const auto seg = [](Kind<SegmentKind> kind, const char* sub, int scfv = 0, int scfab = 0) {
    Segment s;
    s.kind = kind;
    s.subtype = sub;
    s.scfv = scfv;
    s.scfab = scfab;
    return s;
  };
  EXPECT_EQ(architecture_tokens({seg("V", "VH"), seg("linker", "Linker"), seg("unknown", "Unknown"),
                                 seg("constant", "Hinge")}),
            (std::vector<std::string>{"VHH", "Hinge"}));
  // A CH1 inside an scFab yields no token of its own, so a later VH is a VHH.
  EXPECT_EQ(
      architecture_tokens({seg("V", "VL", 0, 1), seg("constant", "CL", 0, 1), seg("V", "VH", 1, 1),
                           seg("constant", "CH1", 0, 1), seg("V", "VH")}),
      (std::vector<std::string>{"scFab", "VHH"}));
  EXPECT_EQ(
      architecture_tokens({seg("signal", "SignalPeptide"), seg("V", "VH", 1), seg("V", "VL", 1),
                           seg("V", "VH", 2), seg("V", "VL", 2), seg("constant", "CH1")}),
      (std::vector<std::string>{"SP", "scFv", "scFv", "CH1"}));
  // A VL of an scFv leaves a VHH beside it alone; a free VL or a CL does not.
  EXPECT_EQ(architecture_tokens({seg("V", "VH"), seg("V", "VH", 1), seg("V", "VL", 1)}),
            (std::vector<std::string>{"VHH", "scFv"}));
  EXPECT_EQ(architecture_tokens({seg("V", "VH"), seg("V", "VL")}),
            (std::vector<std::string>{"VH", "VL"}));
  EXPECT_EQ(architecture_tokens({seg("V", "VH"), seg("constant", "CL")}),
            (std::vector<std::string>{"VH", "CL"}));
}

// Deletions and insertions of a few residues in an IgG1 heavy chain's constant domains, and
// substitutions that no indel explains better, which keep their ungapped labels.
TEST(ConstantIndels, LabelledOnTheEuScale) {
  const std::string ch1(CH1_IGG1), hinge = std::string(UPPER_HINGE) + std::string(HINGE_IGG1);
  const std::string ch2(CH2_IGG1), ch3(CH3_IGG1);
  const auto heavy_with = [&](const std::string& c2, const std::string& c3) {
    return vh() + ch1 + hinge + c2 + c3;
  };
  struct Case {
    const char* what;
    std::string seq;
    std::vector<std::string> ch2, ch3;
  };
  const Case cases[] = {
      {"IgG2 lower hinge on IgG1",
       heavy_with(replaced(ch2, "APELLGG", "APPVAG"), ch3),
       {"E233P@235", "L234V@236", "L235A@237", "G236del@238"},
       {}},
      {"G236 deleted alone",
       heavy_with(replaced(ch2, "APELLGG", "APELLG"), ch3),
       {"G236del@238"},
       {}},
      {"CH2 without A231-E233 behind its hinge",
       heavy_with(ch2.substr(3), ch3),
       {"A231_E233del@233"},
       {}},
      {"glycine inserted",
       heavy_with(replaced(ch2, "APELLGG", "APELLGGG"), ch3),
       {"235_236insG@238"},
       {}},
      {"CH2 without its last three residues before CH3",
       heavy_with(ch2.substr(0, ch2.size() - 3), ch3),
       {"K338_K340del@339"},
       {}},
      {"substitutions an indel would not explain",
       heavy_with(replaced(ch2, "APELLGG", "APEAAGG"), ch3),
       {"L234A@236", "L235A@237"},
       {}},
      {"clipped C-terminal lysine", heavy_with(ch2, ch3.substr(0, ch3.size() - 1)), {}, {}},
      // Indels in loops of a domain's middle, where no ungapped placement finds the domain.
      {"CH2 loop without Q295-T299",
       heavy_with(replaced(ch2, "EEQYNSTYR", "EEYR"), ch3),
       {"Q295_T299del@297"},
       {}},
      {"CH2 loop deletion beside a substitution",
       heavy_with(replaced(ch2, "REEQYNST", "REQYAST"), ch3),
       {"E293del@295", "N297A@298"},
       {}},
      {"CH3 loop with two glycines inserted",
       heavy_with(ch2, replaced(ch3, "ESNGQPENN", "ESNGGGQPENN")),
       {},
       {"384_385insGG@387"}},
      {"CH3 ending SLSPG before a fused linker",
       heavy_with(ch2, ch3.substr(0, ch3.size() - 1)) + g4s(2),
       {},
       {"K447G@449"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto segs = annotate_chain(c.seq);
    EXPECT_EQ(architecture_string(segs), "VH-CH1-Hinge-CH2-CH3");
    for (const auto& s : segs) {
      std::vector<std::string> sites;
      for (const auto& m : s.mut_sites) sites.push_back(m.label + "@" + std::to_string(m.pos));
      if (s.subtype == "CH2") EXPECT_EQ(sites, c.ch2);
      if (s.subtype == "CH3") EXPECT_EQ(sites, c.ch3);
      if (s.kind == "constant") EXPECT_EQ(s.isotype, "IgG1") << s.subtype;
    }
    for (std::size_t i = 1; i < segs.size(); ++i) EXPECT_LE(segs[i - 1].end, segs[i].start);
  }
  // CH1 and kappa CL with a loop indel, and no V domain taken from the domain that lacks an
  // ungapped placement.
  const std::string vl =
      "DIQMTQSPSSLSASVGDRVTITCRASQDVNTAVAWYQQKPGKAPKLLIYSASFLYSGVPSRFSGSRSGTDFTLTISSLQPEDFATYY"
      "CQQHYTTPPTFGQGTKVEIK";
  const struct {
    const char* what;
    std::string seq, architecture, subtype;
    std::vector<std::string> sites;
  } loops[] = {
      {"CH1 loop with two residues inserted",
       vh() + replaced(ch1, "SWNSGALTS", "SWNSGSGALTS") + hinge + ch2 + ch3,
       "VH-CH1-Hinge-CH2-CH3", "CH1", {"159_160insSG"}},
      {"kappa CL loop without G157-N158", vl + replaced(std::string(CL_KAPPA), "QSGNSQ", "QSSQ"),
       "VL-CL", "CL", {"G157_N158del"}},
  };
  for (const auto& c : loops) {
    SCOPED_TRACE(c.what);
    const auto segs = annotate_chain(c.seq);
    EXPECT_EQ(architecture_string(segs), c.architecture);
    for (const auto& s : segs)
      if (s.subtype == c.subtype) EXPECT_EQ(s.mutations(), c.sites);
  }
}

// Each constant domain names the allotypes its residues match; a difference from the reference
// that is an allotype's residue is natural, any other stays engineering.
TEST(Allotypes, NamedAndTheirResiduesNatural) {
  const std::string ch1(CH1_IGG1), ch3(CH3_IGG1), cl(CL_KAPPA);
  struct Case {
    const char* what;
    std::string seq;
    std::string subtype, allotype;
    std::vector<std::string> sites;  // label, "*" when natural
  };
  const Case cases[] = {
      {"G1m17 reference CH1", vh() + ch1, "CH1", "G1m17", {}},
      {"G1m3 CH1", vh() + replaced(ch1, "NTKVDKKV", "NTKVDKRV"), "CH1", "G1m3", {"K214R*"}},
      {"engineered residue at the allotype site",
       vh() + replaced(ch1, "NTKVDKKV", "NTKVDKAV"),
       "CH1",
       "",
       {"K214A"}},
      {"nG1m1 CH3", heavy(), "CH3", "nG1m1", {"D356E*", "L358M*"}},
      {"G1m1,2 CH3",
       std::string(CH2_IGG1) + replaced(ch3, "MHEALH", "MHEGLH"),
       "CH3",
       "G1m1, G1m2",
       {"A431G*"}},
      {"half an allotype: E356 alone",
       std::string(CH2_IGG1) + replaced(ch3, "SRDELT", "SREELT"),
       "CH3",
       "",
       {"D356E*"}},
      {"Km3 reference", light(), "CL", "Km3", {}},
      {"Km1",
       vl() + replaced(replaced(cl, "VDNALQ", "VDNVLQ"), "KHKVYA", "KHKLYA"),
       "CL",
       "Km1",
       {"A153V*", "V191L*"}},
      {"Km1,2", vl() + replaced(cl, "KHKVYA", "KHKLYA"), "CL", "Km1,2", {"V191L*"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto segs = annotate_chain(c.seq);
    const auto it = std::find_if(segs.begin(), segs.end(),
                                 [&](const Segment& s) { return s.subtype == c.subtype; });
    ASSERT_NE(it, segs.end());
    EXPECT_EQ(it->allotype, c.allotype);
    std::vector<std::string> sites;
    for (const auto& m : it->mut_sites) sites.push_back(m.label + (m.natural ? "*" : ""));
    EXPECT_EQ(sites, c.sites);
  }
  // Lambda constants, hinges and V domains carry none.
  for (const auto& s : annotate_chain(heavy()))
    if (s.subtype == "Hinge" || s.kind == "V") EXPECT_EQ(s.allotype, "") << s.subtype;
  EXPECT_EQ(annotate_chain(vl() + std::string(CL_LAMBDA))[1].allotype, "");
}

// CDRs by the IMGT definition, checked against IMGT's own numbering of these domains
// (IMGT/mAb-DB and IMGT/3Dstructure-DB): heavy, kappa, lambda and IGLV6 lambda, a mouse VH2
// whose CDR2 is one residue short, and the domain's position in the chain.
TEST(Cdrs, ImgtDefinitionOnPublishedDomains) {
  struct Case {
    const char* what;
    std::string v;
    std::array<const char*, 3> cdrs;
  };
  const Case cases[] = {
      {"trastuzumab VH", vh(), {"GFNIKDTY", "IYPTNGYT", "SRWGGDGFYAMDY"}},
      {"trastuzumab VL", vl(), {"QDVNTA", "SAS", "QQHYTTPPT"}},
      {"pembrolizumab VH",
       "QVQLVQSGVEVKKPGASVKVSCKASGYTFTNYYMYWVRQAPGQGLEWMGGINPSNGGTNFNEKFKNRVTLTTDSSTTTAYMELKSLQFD"
       "DTAVYYCARRDYRFDMGFDYWGQGTTVTVSS",
       {"GYTFTNYY", "INPSNGGT", "ARRDYRFDMGFDY"}},
      {"pembrolizumab VL",
       "EIVLTQSPATLSLSPGERATLSCRASKGVSTSGYSYLHWYQQKPGQAPRLLIYLASYLESGVPARFSGSGSGTDFTLTISSLEPEDFAV"
       "YYCQHSRDLPLTFGGGTKVEIK",
       {"KGVSTSGYSY", "LAS", "QHSRDLPLT"}},
      {"cetuximab VH",
       "QVQLKQSGPGLVQPSQSLSITCTVSGFSLTNYGVHWVRQSPGKGLEWLGVIWSGGNTDYNTPFTSRLSINKDNSKSQVFFKMNSLQSN"
       "DTAIYYCARALTYYDYEFAYWGQGTLVTVSA",
       {"GFSLTNYG", "IWSGGNT", "ARALTYYDYEFAY"}},
      {"abelacimab VL (lambda)",
       "QSVLTQPPSASGTPGQRVTISCSGSSSNIGSNDVSWYQQLPGTAPKLLIYKNYNRPSGVPDRFSGSKSGTSASLAISGLQSEDEADYY"
       "CSAWDQRQFDVVFGGGTKLTVL",
       {"SSNIGSND", "KNY", "SAWDQRQFDVV"}},
      {"emapalumab VL (IGLV6, a longer framework 3)",
       "NFMLTQPHSVSESPGKTVTISCTRSSGSIASNYVQWYQQRPGSSPTTVIYEDNQRPSGVPDRFSGSIDSSSNSASLTISGLKTEDEADY"
       "YCQSYDGSNRWMFGGGTKLTVL",
       {"SGSIASNY", "EDN", "QSYDGSNRWM"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Alone, and as the second domain of an scFv: positions are the chain's.
    for (const std::string& lead : {std::string(), vl() + g4s(3)}) {
      const std::string chain = lead + c.v;
      const auto segs = annotate_chain(chain);
      const auto v = std::find_if(segs.begin(), segs.end(), [&](const Segment& s) {
        return s.kind == "V" && s.start >= static_cast<int>(lead.size());
      });
      ASSERT_NE(v, segs.end());
      ASSERT_EQ(v->cdrs.size(), 3u);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v->cdrs[i].name, "CDR" + std::to_string(i + 1));
        EXPECT_EQ(chain.substr(v->cdrs[i].start, v->cdrs[i].end - v->cdrs[i].start), c.cdrs[i]);
      }
    }
  }
  // Constant domains carry none; nor does a stretch without the V framework's anchors.
  for (const auto& s : annotate_chain(heavy()))
    if (s.kind != "V") EXPECT_TRUE(s.cdrs.empty()) << s.subtype;
}

}  // namespace
}  // namespace mobrik
