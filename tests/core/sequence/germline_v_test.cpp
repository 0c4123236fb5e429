// V domains of other species and T-cell receptors, from germline V+J assemblies that the motifs
// were not derived from (tests/data/germline_v.tsv: IMGT's human, mouse and rabbit V, D and J
// genes, pig and cow V genes, in-frame functional and ORF alleles; genes split by name, this
// half held out; the pig and cow V genes joined to human J genes of their locus; T-cell
// receptor alpha, beta, gamma and delta V+J of human, mouse and rabbit), alone, before a human
// constant domain and in scFvs of either domain order.
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sequence/annotate.h"
#include "core/sequence/domains.h"

namespace mobrik {
namespace {

struct Germline {
  std::string species, type, v_gene, j_gene, seq;
};

std::vector<Germline> read_germlines() {
  std::vector<Germline> out;
  std::ifstream in(std::string(MOBRIK_TEST_DATA) + "/germline_v.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    Germline g;
    std::getline(ss, g.species, '\t');
    std::getline(ss, g.type, '\t');
    std::getline(ss, g.v_gene, '\t');
    std::getline(ss, g.j_gene, '\t');
    std::getline(ss, g.seq, '\t');
    out.push_back(std::move(g));
  }
  return out;
}

bool is_antibody(const Germline& g) {
  return g.type[0] == 'V';
}

std::string expected_type(const Germline& g) {
  return g.type == "VH" ? "VH" : "VL";
}

std::string constant_of(const Germline& g) {
  if (g.type == "VH")
    return std::string(CH1_IGG1) + std::string(UPPER_HINGE) + std::string(HINGE_IGG1) +
           std::string(CH2_IGG1) + std::string(CH3_IGG1);
  return std::string(g.type == "VK" ? CL_KAPPA : CL_LAMBDA);
}

// The V domains of a chain as "subtype start-end".
std::vector<std::string> v_domains(const std::vector<Segment>& segs) {
  std::vector<std::string> out;
  for (const auto& s : segs)
    if (s.kind == "V")
      out.push_back(s.subtype + " " + std::to_string(s.start) + "-" + std::to_string(s.end));
  return out;
}

std::string domain(const std::string& type, std::size_t start, std::size_t end) {
  return type + " " + std::to_string(start) + "-" + std::to_string(end);
}

TEST(GermlineV, HeldOutDomainsOfEverySpeciesAndChainFoundWithTheirType) {
  const auto rows = read_germlines();
  ASSERT_GE(rows.size(), 600u);
  std::map<std::string, std::pair<int, int>> per_group;  // found, total
  int found = 0, total = 0;
  std::string misses;
  for (const auto& g : rows) {
    if (!is_antibody(g)) continue;
    const std::vector<std::string> want = {domain(expected_type(g), 0, g.seq.size())};
    for (const bool with_constant : {false, true}) {
      const auto segs = annotate_chain(with_constant ? g.seq + constant_of(g) : g.seq);
      const bool ok = v_domains(segs) == want;
      auto& [f, t] = per_group[g.species + " " + g.type];
      f += ok;
      ++t;
      found += ok;
      ++total;
      if (!ok) misses += g.v_gene + "+" + g.j_gene + (with_constant ? " with constant; " : "; ");
    }
  }
  EXPECT_GE(found * 100, total * 98) << misses;
  for (const auto& [group, counts] : per_group) {
    SCOPED_TRACE(group);
    EXPECT_GE(counts.first * 100, counts.second * 95);
  }
}

TEST(GermlineV, BothDomainsOfAnScFvInEitherOrder) {
  const auto rows = read_germlines();
  std::map<std::string, std::vector<const Germline*>> light;
  for (const auto& g : rows)
    if (g.type == "VK" || g.type == "VL") light[g.species].push_back(&g);
  const std::string linker = "GGGGSGGGGSGGGGS";
  int found = 0, total = 0, k = 0;
  std::string misses;
  for (const auto& h : rows) {
    if (h.type != "VH") continue;
    const auto& partners = light[h.species];
    ASSERT_FALSE(partners.empty());
    const Germline& l = *partners[k++ % partners.size()];
    for (const bool heavy_first : {true, false}) {
      const Germline& a = heavy_first ? h : l;
      const Germline& b = heavy_first ? l : h;
      const auto segs = annotate_chain(a.seq + linker + b.seq);
      const std::size_t b_start = a.seq.size() + linker.size();
      const std::vector<std::string> want = {
          domain(expected_type(a), 0, a.seq.size()),
          domain(expected_type(b), b_start, b_start + b.seq.size())};
      const bool ok = v_domains(segs) == want && architecture_string(segs) == "scFv";
      found += ok;
      ++total;
      if (!ok) misses += a.v_gene + " + " + b.v_gene + "; ";
    }
  }
  EXPECT_GE(found * 100, total * 97) << misses;
}

TEST(GermlineV, TCellReceptorDomainsAreNotAntibodyDomains) {
  // Alpha and beta chains typed "Vα" and "Vβ"; a gamma or delta chain's V is neither and stays
  // unknown (a few delta V genes are alpha V genes as well, TRAV/DV). Measured per species.
  std::map<std::string, int> antibody, right, other, total;
  for (const auto& g : read_germlines()) {
    if (is_antibody(g)) continue;
    const auto segs = annotate_chain(g.seq);
    const std::string want = g.type == "TRA" ? "Vα" : g.type == "TRB" ? "Vβ" : "";
    const std::string group = g.species + " " + g.type;
    ++total[group];
    for (const auto& s : segs) {
      if (s.kind != "V") continue;
      antibody[group] += s.subtype == "VH" || s.subtype == "VL";
      right[group] += s.subtype == want;
      other[group] += (s.subtype == "Vα" || s.subtype == "Vβ") && s.subtype != want;
    }
  }
  const struct {
    const char* group;
    int most_antibody, least_right, most_other;  // per cent
  } expected[] = {
      {"human TRA", 4, 96, 0},  {"mouse TRA", 0, 90, 0},  {"rabbit TRA", 0, 96, 0},
      {"human TRB", 0, 96, 0},  {"mouse TRB", 0, 80, 0},  {"rabbit TRB", 0, 96, 0},
      {"human TRG", 0, 0, 0},   {"mouse TRG", 0, 0, 0},   {"rabbit TRG", 0, 0, 0},
      {"human TRD", 0, 0, 0},   {"mouse TRD", 0, 0, 0},   {"rabbit TRD", 0, 0, 20},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.group);
    ASSERT_GT(total[e.group], 0);
    EXPECT_LE(antibody[e.group] * 100, total[e.group] * e.most_antibody);
    EXPECT_GE(right[e.group] * 100, total[e.group] * e.least_right);
    EXPECT_LE(other[e.group] * 100, total[e.group] * e.most_other);
  }
}

// Rituximab's murine VH (framework 4 "TVSA", which the human motif misses) and VL.
constexpr std::string_view VH_RITUXIMAB =
    "QVQLQQPGAELVKPGASVKMSCKASGYTFTSYNMHWVKQTPGRGLEWIGAIYPGNGDTSYNQKFKGKATLTADKSSSTAYMQLSSLTSED"
    "SAVYYCARSTYYGGDWYFNVWGAGTTVTVSA";
constexpr std::string_view VL_RITUXIMAB =
    "QIVLSQSPAILSASPGEKVTMTCRASSSVSYIHWFQQKPGSSPKPWIYATSNLASGVPVRFSGSGSGTSYSLTISRVEAEDAATYYCQQW"
    "TSNPPTFGGGTKLEIK";

TEST(GermlineV, JSegmentsOfOtherSpeciesCloseTheirDomain) {
  // Rituximab's frameworks up to CDR3 with the J segments of other species (IMGT's IGHJ, IGKJ
  // and IGLJ tables) and J variants the motifs take, each alone and as the first domain of an
  // scFv, where a missed J would let the second domain swallow it.
  const std::string vh_front(VH_RITUXIMAB.substr(0, VH_RITUXIMAB.find("WGAG")));
  const std::string vl_front(VL_RITUXIMAB.substr(0, VL_RITUXIMAB.find("FGGG")));
  const struct {
    const char* species;
    bool heavy;
    const char* j;
  } cases[] = {
      {"mouse IGHJ3", true, "WGQGTLVTVSA"},     {"rabbit IGHJ1", true, "WGTGTLVTISS"},
      {"heavy J WGQGV", true, "WGQGVMVTVSS"},   {"heavy J WGQGA", true, "WGQGASVTVSS"},
      {"mouse IGKJ1", false, "FGGGTKLEIN"},     {"mouse IGKJ4", false, "FSDGTRLEIK"},
      {"rabbit IGKJ1-2", false, "FGGGTEVVVK"},  {"rabbit IGKJ2-1", false, "FGEETKLEIK"},
      {"rabbit IGKJ1-3", false, "LGPGTKLEIK"},  {"rabbit IGKJ1-1", false, "FGSGTMVEIK"},
      {"rabbit IGLJ1", false, "FGSRTKVIVT"},    {"rabbit IGLJ3", false, "FSRGTKLTVL"},
      {"human IGLJ4", false, "FGGGTQLIIL"},     {"human IGLJ7", false, "FGGGTQLTAL"},
      {"lambda J FGGGTH", false, "FGGGTHLTVL"},
  };
  const std::string linker = "GGGGSGGGGSGGGGS";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.species);
    const std::string v = (c.heavy ? vh_front : vl_front) + c.j;
    const std::string type = c.heavy ? "VH" : "VL";
    EXPECT_EQ(v_domains(annotate_chain(v)), (std::vector<std::string>{domain(type, 0, v.size())}));
    const std::string partner(c.heavy ? VL_RITUXIMAB : VH_RITUXIMAB);
    const std::size_t b = v.size() + linker.size();
    EXPECT_EQ(v_domains(annotate_chain(v + linker + partner)),
              (std::vector<std::string>{domain(type, 0, v.size()),
                                        domain(c.heavy ? "VL" : "VH", b, b + partner.size())}));
  }
}

TEST(GermlineV, DomainStartsBehindALinker) {
  struct Case {
    const char* what;
    std::string_view a, linker, b;
  };
  // A lambda V that begins with serines keeps them from a G/S linker; a lambda whose framework
  // 1 holds a G/S run ("SASGSSGQS") is not cut there; a V with an odd cysteine in framework 1
  // still skips the linker.
  const Case cases[] = {
      {"rituximab VH-VL", VH_RITUXIMAB, "GGGGSGGGGSGGGGS", VL_RITUXIMAB},
      {"rituximab VL-VH", VL_RITUXIMAB, "GGGGSGGGGSGGGGS", VH_RITUXIMAB},
      {"lambda SYELTQ", VH_RITUXIMAB, "GGGGSGGGGSGGGGS",
       "SYELTQPPSVSVSPGQTARITCSGDALPKKYAYWYQQKSGQAPVLVIYEDSKRPSGIPERFSGSSSGTMATLTISGAQVEDEADYYC"
       "YSTDSSGNHVVFGGGTKLTVL"},
      {"lambda with a G/S run in framework 1", VH_RITUXIMAB, "GGGGSGGGGSGGGGS",
       "QSALTQPPSASGSSGQSVTISCTGTSSDVGGYNYVSWYQQHPGKAPKLMIYEVSKRPSGVPDRFSGSKSGNTASLTVSGLQAEDEADYY"
       "CSSYAGSNNFFVFGGGTQLIIL"},
      {"pig VH with a cysteine in framework 1", VL_RITUXIMAB, "GGGGSGGGGSGGGGS",
       "EVKLVECGGGLVQPGGSLRLSCVGSGYTFSSYGMSWVRQAPGKGLEWLAGIDSGSYSGSSYYADSVKGRFTISRDDSQNTAYLQMNSLR"
       "TEDTARYYCATDIYYYYYGMDVWGKGTTVTVSS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string chain = std::string(c.a) + std::string(c.linker) + std::string(c.b);
    const auto segs = annotate_chain(chain);
    const auto vs = v_domains(segs);
    ASSERT_EQ(vs.size(), 2u);
    EXPECT_EQ(vs[0].substr(vs[0].find(' ')), " 0-" + std::to_string(c.a.size()));
    const std::size_t b = c.a.size() + c.linker.size();
    EXPECT_EQ(vs[1].substr(vs[1].find(' ')),
              " " + std::to_string(b) + "-" + std::to_string(b + c.b.size()));
    EXPECT_EQ(architecture_string(segs), "scFv");
    // Alone, a lambda with a G/S run in framework 1 starts at its first residue.
    const auto lone = v_domains(annotate_chain(c.b));
    ASSERT_EQ(lone.size(), 1u);
    EXPECT_EQ(lone[0].substr(lone[0].find(' ')), " 0-" + std::to_string(c.b.size()));
  }
  EXPECT_EQ(v_domains(annotate_chain(std::string(VH_RITUXIMAB) + "GGGGSGGGGSGGGGS" +
                                     std::string(VL_RITUXIMAB))),
            (std::vector<std::string>{
                domain("VH", 0, VH_RITUXIMAB.size()),
                domain("VL", VH_RITUXIMAB.size() + 15, VH_RITUXIMAB.size() + 15 + VL_RITUXIMAB.size())}));
}

TEST(GermlineV, NoVDomainInOtherIgFoldsOrLinkers) {
  // Human TRAC and TRBC1 (IMGT, exon 1), constant regions of other species that no reference
  // places (IMGT: mouse IGKC*01, IGHG1*01 and IGHM*01), the obscurin and titin domains, the
  // constant references and long linkers.
  const std::string mouse_kappa =
      "RADVAPTVSIFPPSSEQLTSGGASVVCFMNNFYPRDINVKWKIDGSERQGGVLNSWTDQDSKDSTYSMSSTLTLTKAEYEQHNSYTCE"
      "ATHRTSASPIVKSFNRNEC";
  const std::string mouse_igg1 =
      "AKTTPPSVYPLAPGSAAQTNSMVTLGCLVKGYFPEPVTVTWNSGSLSSGVHTFPAVLESDLYTLSSSVTVPSSPRPSETVTCNVAHPA"
      "SSTKVDKKIVPRDCGCKPCICTVPEVSSVFIFPPKPKDVLTITLTPKVTCVVVDISKDDPEVQFSWFVDDVEVHTAQTQPREEQFNST"
      "FRSVSELPIMHQDWLNGKEFKCRVNSAAFPAPIEKTISKTKGRPKAPQVYTIPPPKEQMAKDKVSLTCMITDFFPEDITVEWQWNGQPA"
      "ENYKNTQPIMNTNGSYFVYSKLNVQKSNWEAGNTFTCSVLHEGLHNHHTEKSLSHSPGK";
  const std::string mouse_igm =
      "ESQSFPNVFPLVSCESPLSDKNLVAMGCLARDFLPSTISFTWNYQNNTEVIQGIRTFPTLRTGGKYLATSQVLLSPKSILEGSDEYLV"
      "CKIHYGGKNRDLHVPIPAVAEMNPNVNVFVPPRDGFSGPAPRKSKLICEATNFTPKPITVSWLKDGKLVESGFTTDPVTIENKGSTPQ"
      "TYKVISTLTISEIDWLNLNVYTCRVDHRGLTFLKNVSSTCAASPSTDILTFTIPPSFADIFLSKSANLTCLVSNLATYETLNISWASQ"
      "SGEPLETKIKIMESHPNGTFSAKGVASVCVEDWNNRKEFVCTVTHRDLPSPQKKFISKPNEVHKHPPAVYLLPPAREQLNLRESATVTC"
      "LVKGFSPADISVQWLQRGQLLPQEKYVTSAPMPEPGAPGFYFTHSILTVTEEEWNSGETYTCVVGHEALPHLVTERTVDKSTGKPTLYN"
      "VSLIMSDTGGTCY";
  const std::string trac =
      "IQNPDPAVYQLRDSKSSDKSVCLFTDFDSQTNVSQSKDSDVYITDKTVLDMRSMDFKSNSAVAWSNKSDFACANAFNNSIIPEDTFFPSP";
  const std::string trbc =
      "EDLNKVFPPEVAVFEPSEAEISHTQKATLVCLATGFFPDHVELSWWVNGKEVHSGVSTDPQPLKEQPALNDSRYCLSSRLRVSATFWQN"
      "PRNHFRCQVQFYGLSENDEWTQDRAKPVTQIVSAEAWGRA";
  std::string linkers;
  for (int i = 0; i < 8; ++i) linkers += "GGGGS";
  linkers += "GSTSGSGKPGSGEGSTKG";
  linkers += "AEAAAKEAAAKEAAAKA";
  const std::string chains[] = {
      trac,
      trbc,
      mouse_kappa,
      mouse_igg1,
      mouse_igm,
      trac + trbc,
      std::string(OBSCURIN_O) + std::string(TITIN_T),
      std::string(CH1_IGG1) + std::string(UPPER_HINGE) + std::string(HINGE_IGG1) +
          std::string(CH2_IGG1) + std::string(CH3_IGG1),
      std::string(CL_KAPPA) + linkers + std::string(CL_LAMBDA),
      linkers,
  };
  for (const auto& c : chains) {
    SCOPED_TRACE(c.substr(0, 20));
    EXPECT_TRUE(v_domains(annotate_chain(c)).empty());
  }
}

}  // namespace
}  // namespace mobrik
