#include "core/sequence/io_chains.h"

#include <gtest/gtest.h>

#include "core/sequence/example_data.h"

namespace mobrik {
namespace {

using Targets = std::vector<std::string>;

ChainRecord rec(std::string name, std::string seq, Targets targets = {}) {
  ChainRecord r;
  r.name = std::move(name);
  r.seq = std::move(seq);
  r.targets = std::move(targets);
  return r;
}

TEST(SplitHeader, CodeAndTargets) {
  struct Case {
    const char* header;
    std::string code;
    Targets targets;
  };
  const Case cases[] = {
      {"Heavy1 | anti-CD3, anti-HER2", "Heavy1", {"anti-CD3", "anti-HER2"}},
      {"Heavy1|", "Heavy1", {}},
      {"H | CD3,, HER2 ,", "H", {"CD3", "HER2"}},
      {"  Light 2  ", "Light 2", {}},
      {"|CD3", "", {"CD3"}},
      {"A|B|C", "A", {"B|C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const auto [code, targets] = split_header(c.header);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(targets, c.targets);
  }
}

TEST(ParseFastaText, Records) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<ChainRecord> records;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"blank lines only", "\n\r\n  \n", {}},
      {"wrapped, with junk between letters",
       ">H | CD3\nev-QL 12*\r\nvE*\n",
       {rec("H", "evQLvE", {"CD3"})}},
      {"header of targets only", ">|CD3\nAC\n", {rec("chain1", "AC", {"CD3"})}},
      {"sequence before the first header",
       "ACD\n>\nEF\n>X\n",
       {rec("chain1", "ACD"), rec("chain2", "EF"), rec("X", "")}},
      {"old Mac line ends, no final break", ">A\rKL\r>B\rMN", {rec("A", "KL"), rec("B", "MN")}},
      {"letters of any script",
       ">Z\n\xCE\xB1\xE2\x80\x94\xC3\xA9\xF0\x9F\x99\x82x\n",  // α—é🙂x
       {rec("Z", "\xCE\xB1\xC3\xA9x")}},
      {"malformed bytes are dropped", ">Q\nA\xFF\xC3(B\x80\n", {rec("Q", "AB")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_fasta_text(c.text), c.records);
  }
}

TEST(ParseFastaText, BuiltInExample) {
  const auto recs = parse_fasta_text(EXAMPLE_FASTA);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].name, "Trastuzumab-HC");
  EXPECT_EQ(recs[1].name, "Trastuzumab-LC");
  EXPECT_EQ(recs[0].seq.size(), 450u);
  EXPECT_EQ(recs[1].seq.size(), 214u);
  EXPECT_EQ(recs[0].targets, Targets{"HER2"});
  EXPECT_EQ(EXAMPLE_FASTA.back(), '\n');
}

TEST(FastaReader, PiecesOfAnySizeGiveTheSameRecords) {
  const std::string text = ">A | X, Y\r\nAC\xCE\xB1"
                           "D\r\n\r\nEF\n>B\nGH\n";
  const auto whole = parse_fasta_text(text);
  for (std::size_t step = 1; step <= 4; ++step) {
    std::vector<ChainRecord> got;
    FastaReader reader([&](ChainRecord&& r) { got.push_back(std::move(r)); });
    for (std::size_t i = 0; i < text.size(); i += step)
      reader.feed(std::string_view(text).substr(i, step));
    reader.finish();
    EXPECT_EQ(got, whole) << "step " << step;
  }
}

TEST(SequenceText, LettersAndTargetsAsTheReaderTakesThem) {
  // Pasted from a sequence viewer: numbers, spaces, line breaks; letters of any script stay.
  EXPECT_EQ(sequence_letters("  1 evql VESG\r\n 11 gg-*L\xCE\xB1\xFF"), "evqlVESGggL\xCE\xB1");
  EXPECT_EQ(sequence_letters(""), "");
  struct Case {
    const char* text;
    Targets targets;
  };
  const Case cases[] = {
      {"CD3, , HER2,", {"CD3", "HER2"}},
      {"  anti-CD3  ", {"anti-CD3"}},
      {"", {}},
      {" , ,", {}},
      {"A|B", {"A|B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_targets(c.text), c.targets);
    EXPECT_EQ(split_header(std::string("X|") + c.text).second, c.targets);
  }
}

TEST(ReadFastaText, RefusesTextThatIsNoProteinFasta) {
  std::string random;
  for (int i = 0; i < 2000; ++i) random.push_back(static_cast<char>((i * 7919 + 13) % 256));
  // The longest chain a construct can have, in lines of 60 and with spacing that is no residue.
  std::string longest;
  for (std::size_t i = 0; i < MAX_CHAIN_RESIDUES; i += 50) longest += std::string(50, 'Q') + " 1\n";
  const std::string too_long = longest + "K\n";
  const std::string longest_greek = std::string(MAX_CHAIN_RESIDUES - 1, 'Q') + "\xCE\xB1\n";
  struct Case {
    const char* what;
    std::string text;
    std::string problem;  // "" = read as FASTA
  };
  const Case cases[] = {
      {"the example", std::string(EXAMPLE_FASTA), ""},
      {"a NUL in a sequence line", std::string(">H\nEVQL\0VES\n", 12),
       "not FASTA text: it holds binary data (byte 0x00 at position 8)"},
      {"an escape in a header", ">H\x1b[31m\nEVQL\n",
       "not FASTA text: it holds binary data (byte 0x1b at position 3)"},
      {"random bytes", random, "not FASTA text: it holds binary data (byte 0x1f at position 15)"},
      {"Latin-1 bytes", ">H\nEVQL\n>caf\xE9\nDIQ\n",
       "not FASTA text: it is not UTF-8 text (byte 0xe9 at position 13)"},
      {"mostly digits", ">H\n1234567 EV\n",
       "not a protein sequence: most of chain 'H' is not letters"},
      {"gaps and stops are no junk", ">H\n--EV--QL--*\n", ""},
      {"DNA", ">gene | CD3\nATGGCGTT\nAGCCAGTN\n>L\nDIQ\n",
       "not a protein sequence: chain 'gene' holds only nucleotides (A, C, G, T, U, N)"},
      {"RNA in lower case before any header", "augcgguacgaucg\n",
       "not a protein sequence: chain 'chain1' holds only nucleotides (A, C, G, T, U, N)"},
      {"a short peptide of those letters", ">pep\nGAGCATTA\n", ""},
      {"tabs, page breaks and CRLF", ">H\t|\tCD3\r\nEV\fQL\r\n", ""},
      {"a chain as long as a construct's can be", ">H\n" + longest + ">L\nDIQ\n", ""},
      {"a chain one residue longer", ">L\nDIQ\n>H | HER2\n" + too_long + ">M\nEV\n",
       "chain 'H' is too long: a chain of a construct has at most 100,000 residues"},
      {"letters are counted, not bytes", ">H\n" + longest_greek, ""},
      {"a long chain before any header", too_long,
       "chain 'chain1' is too long: a chain of a construct has at most 100,000 residues"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FastaText got = read_fasta_text(c.text);
    EXPECT_EQ(got.problem, c.problem);
    if (c.problem.empty()) EXPECT_EQ(got.chains, parse_fasta_text(c.text));
    else EXPECT_TRUE(got.chains.empty());
  }
}

TEST(ReadFastaText, FindsAControlByteAnywhereInALongLine) {
  // Long lines are checked many bytes at a time; the byte refused is the first, wherever it is.
  for (const std::size_t at : {0, 1, 62, 63, 64, 65, 127, 128, 300}) {
    SCOPED_TRACE("at " + std::to_string(at));
    const std::string seq(400, 'Q');
    for (const char bad : {'\x01', '\x7f'}) {
      std::string text = ">H\n" + seq + "\n";
      text[3 + at] = bad;
      text[3 + at + 10] = '\x02';  // a later one is not the one reported
      EXPECT_EQ(read_fasta_text(text).problem,
                std::string("not FASTA text: it holds binary data (byte 0x") +
                    (bad == '\x01' ? "01" : "7f") + " at position " + std::to_string(4 + at) +
                    ")");
    }
    std::string spaced = ">H\n" + seq + "\n";
    spaced[3 + at] = "\t\v\f"[at % 3];
    EXPECT_EQ(read_fasta_text(spaced).problem, "");
  }
}

TEST(FastaReader, StopsHandingOnRecordsAtTheFirstProblem) {
  std::vector<std::string> names;
  FastaReader reader([&](ChainRecord&& r) { names.push_back(r.name); });
  reader.feed(">A\nEVQL\n>B\nDI");
  reader.feed(std::string_view("Q\0\n>C\nEV\n", 9));
  reader.finish();
  EXPECT_EQ(names, std::vector<std::string>{"A"});
  EXPECT_EQ(reader.problem(), "not FASTA text: it holds binary data (byte 0x00 at position 15)");
}

// What a reader hands on and the reason it refuses the text.
struct Reading {
  std::vector<ChainRecord> records;
  std::string problem;
  bool operator==(const Reading&) const = default;
};

Reading read_whole(std::string_view text) {
  Reading out;
  FastaReader reader([&](ChainRecord&& r) { out.records.push_back(std::move(r)); });
  reader.feed(text);
  reader.finish();
  out.problem = reader.problem();
  return out;
}

// Reads `text` as two pieces cut at `cut`, each by its own reader, as threads do.
Reading read_in_two(std::string_view text, const FastaCut& cut) {
  Reading out;
  const auto keep = [&](ChainRecord&& r) { out.records.push_back(std::move(r)); };
  FastaReader first(keep);
  first.feed(text.substr(0, cut.at));
  first.end_before(text.substr(cut.at, cut.line_end - cut.at));
  out.problem = first.problem();
  if (!out.problem.empty()) return out;
  FastaReader second(keep);
  second.start_at(cut.at, cut.records);
  second.feed(text.substr(cut.at));
  second.finish();
  out.problem = second.problem();
  return out;
}

TEST(FastaCut, PiecesReadApartGiveWhatTheWholeTextGives) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t cuts;  // distinct places found over every prefix of the text
  };
  const Case cases[] = {
      {"CRLF", ">A\r\nEV\r\n>B\r\nQL\r\n", 1},
      {"lone CR", ">A\rEV\r>B\rQL\r>C\rDI", 2},
      {"text before the first header, numbered names", "EVQL\n\n>A\nDI\n>\nQL\n> | X\nEV\n", 3},
      {"white space alone before the first header", " \n\t\n>\nEV\n>\nDI\n", 2},
      {"white space before \">\"", ">A\nEV\n  >B\nDI\n\xC2\xA0>\nQL\n\t\xE2\x80\x83>D\n", 3},
      {"\">\" that begins no header", ">A\nEV>QL\nx>B\n\xC3\xA9>C\n>D\nDI\n", 1},
      {"a byte-order mark before the first \">\"", "\xEF\xBB\xBF>A\nEV\n>\nDI\n", 1},
      {"nucleotides just before a cut", ">A\nEV\n>gene\nACGTACGTACGT\n>B\nDI\n", 2},
      {"nucleotides last", ">A\nEV\n>gene\nACGTACGTACGT", 1},
      {"a control byte in the header at a cut", ">A\nEV\n>B\x01\nDI\n>C\nQL\n", 2},
      {"a control byte after a cut", ">A\nEV\n>B\nD\x02I\n>C\nQL\n", 2},
      {"Latin-1 before a cut", ">caf\xE9\nEV\n>B\nDI\n", 1},
      {"a last header without a line break", ">A\nEV\n>B", 0},
      {"a last line without a line break", ">A\nEV\n>B\nDI", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reading whole = read_whole(c.text);
    std::vector<std::size_t> places;
    for (std::size_t k = 0; k <= c.text.size(); ++k) {
      const auto cut = fasta_cut(std::string_view(c.text).substr(0, k));
      if (cut.at == 0) continue;
      SCOPED_TRACE("cut at " + std::to_string(cut.at) + " of " + std::to_string(k));
      ASSERT_LT(cut.line_end, k);
      EXPECT_TRUE(c.text[cut.line_end] == '\n' || c.text[cut.line_end] == '\r');
      EXPECT_EQ(read_in_two(c.text, cut), whole);
      if (places.empty() || places.back() != cut.at) places.push_back(cut.at);
    }
    EXPECT_EQ(places.size(), c.cuts);
  }
}

TEST(ChainJson, ReadsStoredRecordsTolerantly) {
  const auto j = nlohmann::ordered_json::parse(
      R"({"name":"C1","seq":"AC","target":"HER2","plasmid":7,"extra":true})");
  const auto c = chain_from_json(j);
  EXPECT_EQ(c.name, "C1");
  EXPECT_EQ(c.targets, Targets{"HER2"});
  EXPECT_EQ(c.plasmid, "");
  EXPECT_EQ(chain_from_json(nlohmann::ordered_json("junk")), ChainRecord{});
  const auto both =
      chain_from_json(nlohmann::ordered_json::parse(R"({"targets":["A",3,"B"],"target":"C"})"));
  EXPECT_EQ(both.targets, (Targets{"A", "B"}));
  EXPECT_EQ(chain_from_json(chain_to_json({"N", "S", {"T"}, "nm", "pl"})),
            (ChainRecord{"N", "S", {"T"}, "nm", "pl"}));
}

}  // namespace
}  // namespace mobrik
