#include <signal.h>

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/run_cli.h"
#include "core/sequence/example_data.h"
#include "core/sequence/io_chains.h"

namespace mobrik {
namespace {

using test::run_cli;

TEST(CliAnnotate, ExampleArchitectures) {
  const auto r = run_cli({"annotate", "--example"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Trastuzumab-HC\tVH-CH1-Hinge-CH2-CH3\nTrastuzumab-LC\tVL-CL\n");
  // Standard input, as "-" or with no input named.
  EXPECT_EQ(run_cli({"annotate", "-"}, std::string(EXAMPLE_FASTA)).out, r.out);
  EXPECT_EQ(run_cli({"annotate"}, std::string(EXAMPLE_FASTA)).out, r.out);
}

TEST(CliAnnotate, JsonShape) {
  const auto r = run_cli({"annotate", "--json", "--example"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::ordered_json::parse(r.out);
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), 2u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "architecture", "segments"}));
  EXPECT_EQ(j[0]["architecture"], "VH-CH1-Hinge-CH2-CH3");
  const auto& ch3 = j[0]["segments"][4];
  keys.clear();
  for (const auto& [k, v] : ch3.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"kind", "subtype", "start", "end", "identity", "mut_sites",
                                      "scfv", "scfab", "ds_cys", "ds_ko", "isotype", "allotype"}));
  EXPECT_EQ(ch3["subtype"], "CH3");
  EXPECT_EQ(ch3["isotype"], "IgG1");
  EXPECT_FALSE(j[0]["segments"][0].contains("isotype"));  // only constant domains carry one
  EXPECT_EQ(j[1]["segments"][1]["isotype"], "kappa");
  EXPECT_TRUE(ch3["identity"].is_number_float());
  EXPECT_EQ(ch3["identity"].get<double>(), 0.981);
  // Its two differences from the G1m1 reference are the nG1m1 allotype's own residues.
  EXPECT_EQ(ch3["allotype"], "nG1m1");
  EXPECT_EQ(ch3["mut_sites"],
            nlohmann::ordered_json::parse(R"([{"pos":358,"label":"D356E","natural":true},
                                              {"pos":360,"label":"L358M","natural":true}])"));
  EXPECT_EQ(j[0]["segments"][1]["allotype"], "G1m17");
  EXPECT_FALSE(j[0]["segments"][2].contains("allotype"));  // the hinge has none
  EXPECT_EQ(j[1]["segments"][1]["allotype"], "Km3");
  // V domains carry their CDRs: 0-based chain positions, end exclusive.
  EXPECT_EQ(j[0]["segments"][0]["cdrs"][0],
            nlohmann::ordered_json::parse(R"({"name":"CDR1","start":25,"end":33})"));
  EXPECT_EQ(j[0]["segments"][0]["cdrs"].size(), 3u);
  EXPECT_FALSE(ch3.contains("cdrs"));
  EXPECT_EQ(j[0]["segments"][0]["identity"].dump(), "1.0");
  EXPECT_EQ(run_cli({"annotate", "--json"}, "").out, "[]\n");
}

TEST(CliAnnotate, BadInputIsReportedAndLosesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err_start;
  };
  const Case cases[] = {
      {"missing file",
       {"annotate", "/nonexistent/x.fa"},
       1,
       "mobrik-cli: /nonexistent/x.fa: No such file or directory"},
      {"a folder", {"annotate", "/"}, 1, "mobrik-cli: /: Is a directory"},
      {"unknown option", {"annotate", "--fast"}, 2, "mobrik-cli: "},
      {"two inputs", {"annotate", "a.fa", "b.fa"}, 2, "mobrik-cli: "},
      {"file and example", {"annotate", "a.fa", "--example"}, 2, "mobrik-cli: "},
      {"unknown command", {"frobnicate"}, 2, "mobrik-cli: "},
      {"no command", {}, 2, "mobrik-cli: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = run_cli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
  }
}

TEST(CliAnnotate, OddInputsStillAnnotate) {
  // Sequence text without a header, empty input, a header without sequence.
  EXPECT_EQ(run_cli({"annotate"}, "DIQMTQ\n").out, "chain1\t\n");
  EXPECT_EQ(run_cli({"annotate"}, "").out, "");
  EXPECT_EQ(run_cli({"annotate"}, ">only\n").out, "only\t\n");
}

TEST(CliAnnotate, TextThatIsNoProteinFastaIsRefusedWithItsReason) {
  std::string junk;
  for (int i = 0; i < 200000; ++i) junk.push_back(static_cast<char>((i * 7919) % 251));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string err;
  };
  const Case cases[] = {
      {"binary junk",
       {"annotate", "--json"},
       junk,
       "mobrik-cli: <stdin>: not FASTA text: it holds binary data (byte 0x00 at position 1)\n"},
      {"nucleotides",
       {"annotate"},
       ">gene\nATGGCGTTAGCCAGTACGATC\n",
       "mobrik-cli: <stdin>: not a protein sequence: chain 'gene' holds only nucleotides (A, C, "
       "G, T, U, N)\n"},
      {"a scene of binary input",
       {"scene"},
       std::string("\x7f"
                   "ELF\x02\x01",
                   6),
       "mobrik-cli: <stdin>: not FASTA text: it holds binary data (byte 0x7f at position 1)\n"},
      {"a scene of a chain no construct has",
       {"scene"},
       ">L\nDIQ\n>H\n" + std::string(MAX_CHAIN_RESIDUES + 1, 'Q') + "\n",
       "mobrik-cli: <stdin>: chain 'H' is too long: a chain of a construct has at most 100,000 "
       "residues\n"},
      {"a map of mostly digits",
       {"render", "-o", "/nonexistent-folder/never.svg"},
       ">H\n12345 67890 EV\n",
       "mobrik-cli: <stdin>: not a protein sequence: most of chain 'H' is not letters\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = run_cli(c.args, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(CliAnnotate, LongInputKeepsRecordOrder) {
  // Enough records to spread over every worker; output order must be input order.
  const auto recs = std::string(EXAMPLE_FASTA);
  const auto hc = recs.substr(recs.find('\n') + 1, 450);
  std::string text, expected;
  for (int i = 0; i < 3000; ++i) {
    const auto name = std::string("c").append(std::to_string(i));
    text.append(">").append(name).append("\n").append(i % 3 ? hc : hc.substr(0, 120)).append("\n");
    expected.append(name).append("\t").append(i % 3 ? "VH-CH1-Hinge-CH2-CH3" : "VHH").append("\n");
  }
  const auto r = run_cli({"annotate"}, text);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
}

TEST(CliAnnotate, LongInputsGiveWhatOneReaderGives) {
  // Inputs of many pieces as the workers read them: every record, name, message and refusal
  // must be what reading the whole input in one go gives.
  const auto example = std::string(EXAMPLE_FASTA);
  const auto hc = example.substr(example.find('\n') + 1, 450);
  struct Text {
    std::string in, out;
  };
  // `n` records from number `from` on; every seventh header is empty, so the name numbers it
  // (after `before` records that came first).
  const auto records = [&](int from, int n, const std::string& nl, int before = 0) {
    Text t;
    for (int i = from; i < from + n; ++i) {
      const auto name = i % 7 ? "c" + std::to_string(i) : "chain" + std::to_string(i + 1 + before);
      t.in += (i % 7 ? ">" + name : std::string(">")) + nl + (i % 3 ? hc : hc.substr(0, 120)) + nl;
      t.out += name + (i % 3 ? "\tVH-CH1-Hinge-CH2-CH3\n" : "\tVHH\n");
    }
    return t;
  };
  // Where two long outputs first differ, as a short excerpt of each.
  const auto difference = [](const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    const std::size_t from = i < 40 ? 0 : i - 40;
    return "at byte " + std::to_string(i) + ": \"" + a.substr(from, 80) + "\" vs \"" +
           b.substr(from, 80) + "\"";
  };
  const auto lf = records(0, 2000, "\n"), crlf = records(0, 2000, "\r\n");
  const auto later = records(2000, 50, "\n");
  const std::string no_break = lf.in.substr(0, lf.in.size() - 1);
  struct Case {
    const char* what;
    std::string in, out, err;
  };
  const Case cases[] = {
      {"line feeds", lf.in, lf.out, ""},
      {"CRLF", crlf.in, crlf.out, ""},
      {"no line break at the end", no_break, lf.out, ""},
      {"a header last, without a line break", lf.in + ">last", lf.out + "last\t\n", ""},
      {"text before the first header", "DIQMTQ\n" + lf.in,
       "chain1\t\n" + records(0, 2000, "\n", 1).out, ""},
      {"nucleotides in a later piece", lf.in + ">gene\nATGGCGTTAGCCAGTACGATC\n" + later.in, lf.out,
       "mobrik-cli: <stdin>: not a protein sequence: chain 'gene' holds only nucleotides (A, C, "
       "G, T, U, N)\n"},
      {"a control byte in a later header", lf.in + ">bad\x01\nEVQL\n" + later.in,
       lf.out.substr(0, lf.out.rfind('c')),
       "mobrik-cli: <stdin>: not FASTA text: it holds binary data (byte 0x01 at position " +
           std::to_string(lf.in.size() + 5) + ")\n"},
      {"an empty input", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = run_cli({"annotate"}, c.in);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    EXPECT_TRUE(r.out == c.out) << difference(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // The JSON list over pieces: one "[", records separated by ",", and closed.
  const auto r = run_cli({"annotate", "--json"}, crlf.in);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::ordered_json::parse(r.out);
  ASSERT_EQ(j.size(), 2000u);
  EXPECT_EQ(j[0]["name"], "chain1");
  EXPECT_EQ(j[1999]["name"], "c1999");
}

TEST(CliAnnotate, WarningsFollowTheOutputOfTheirGroupOfRecords) {
  // 1,500 chains of 90 residues that nothing explains, over several pieces of input: output is
  // written in groups of 512 records, each followed by its warnings.
  std::string stretch;
  for (int i = 0; stretch.size() < 90; ++i) stretch += "DEKNQR"[i % 6];
  std::string in, merged, out, err;
  for (int i = 0; i < 1500; ++i) {
    const auto name = "w" + std::to_string(i);
    in += ">" + name + "\n" + stretch + "\n";
    out += name + "\t\n";
    err +=
        "mobrik-cli: warning: chain " + name + ": residues 1\u201390 (90) match no known domain\n";
    if ((i + 1) % 512 == 0 || i == 1499) {
      merged += out + err;
      out.clear();
      err.clear();
    }
  }
  test::CliSetup setup;
  setup.merge_err = true;
  const auto r = run_cli({"annotate"}, in, setup);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == merged) << r.out.substr(0, 300);
}

TEST(CliAnnotate, TenMillionResidueChain) {
  std::string seq;
  seq.reserve(10'000'000);
  unsigned x = 1;
  const char* aa = "ACDEFGHIKLMNPQRSTVWY";
  while (seq.size() < 10'000'000) {
    x = x * 1103515245u + 12345u;
    seq.push_back(aa[(x >> 16) % 20]);
  }
  const auto r = run_cli({"annotate"}, std::string(">huge\n").append(seq).append("\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("huge\t", 0), 0u);
}

}  // namespace
}  // namespace mobrik
