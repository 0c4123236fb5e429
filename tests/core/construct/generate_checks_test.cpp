#include "core/construct/generate_checks.h"

#include <gtest/gtest.h>

#include "core/sequence/annotate.h"
#include "core/sequence/example_data.h"

namespace mobrik {
namespace {

const std::vector<ChainRecord>& example() {
  static const auto chains = parse_fasta_text(EXAMPLE_FASTA);
  return chains;
}

CardText card(std::string code, std::string targets, std::string seq) {
  return {std::move(code), "", "", std::move(targets), std::move(seq)};
}

// The example's heavy chain from its hinge on: an Fc fragment, no variable domain.
std::string fc_fragment() {
  const std::string& hc = example()[0].seq;
  return hc.substr(hc.find("DKTHTCPPCP"));
}

TEST(CheckBeforeGenerate, StopsWithTheWindowsMessage) {
  const std::string hc = example()[0].seq, lc = example()[1].seq;
  struct Case {
    const char* what;
    std::vector<CardText> cards;
    GenerateStop stop;
    std::string message_start;
    std::size_t log_lines;
  };
  const Case cases[] = {
      {"drawable", {card("H", "HER2", hc), card("L", "HER2", lc)}, GenerateStop::none, "", 2},
      {"codes missing, by position",
       {card("H", "HER2", hc), card("", "", lc), card("", "CD3", ""), card(" ", "", "KL")},
       GenerateStop::missing_code,
       "Chain Code not entered for chain #2, #4.\n\nEnter the "
       "Benchling entity code (the boxes still showing the grey “Benchling code”)",
       0},
      {"nothing to draw",
       {card("H", "HER2", " 12 \n"), card("", "", "")},
       GenerateStop::no_sequences,
       "No sequences to draw.",
       0},
      {"a chain longer than a construct's can be, before any annotation",
       {card("H", "", hc), card("Huge", "HER2", std::string(MAX_CHAIN_RESIDUES + 1, 'Q'))},
       GenerateStop::too_long,
       "Chain Huge has 100,001 residues, more than a chain of a construct can have (at most "
       "100,000).",
       0},
      {"binding sites without targets",
       {card("H", "", hc), card("L", ", ,", lc), card("Fc", "", fc_fragment())},
       GenerateStop::missing_target,
       "Target not entered for: H, L.\n\nEvery chain with a "
       "binding site (a variable domain) needs its antigen in the 'Targets (N→C)' box.",
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const GenerateCheck got = check_before_generate(c.cards);
    EXPECT_EQ(got.stop, c.stop);
    EXPECT_EQ(got.message.rfind(c.message_start, 0), 0u) << got.message;
    EXPECT_EQ(c.message_start.empty(), got.message.empty());
    EXPECT_EQ(got.log.size(), c.log_lines);
  }
}

TEST(CheckBeforeGenerate, LogsEachChainsArchitectureAndItsTargets) {
  const std::string lc = example()[1].seq;
  const std::string arch = architecture_string(annotate_chain(lc));
  const GenerateCheck got =
      check_before_generate({card("L", "CD3, HER2", lc), card("A-very-long-code", "X", lc),
                             card("Fc", "", fc_fragment())});
  EXPECT_EQ(got.stop, GenerateStop::none);
  ASSERT_EQ(got.log.size(), 3u);
  EXPECT_EQ(got.log[0], "L            " + arch + "   [CD3, HER2]");
  EXPECT_EQ(got.log[1], "A-very-long-code " + arch + "   [X]");  // not cut, one space
  EXPECT_EQ(got.log[2].rfind("Fc           ", 0), 0u);           // needs no target
  ASSERT_EQ(got.chains.size(), 3u);
  EXPECT_EQ(got.chains[0].targets, (std::vector<std::string>{"CD3", "HER2"}));
}

TEST(CheckBeforeGenerate, UnexplainedStretchesAreWarnedAfterTheirChain) {
  const std::string lc = example()[1].seq;
  const std::string junk(150, 'W');
  const GenerateCheck got = check_before_generate({card("L", "HER2", lc + junk)});
  ASSERT_EQ(got.log.size(), 2u);
  EXPECT_EQ(got.log[1].rfind("⚠ chain L: residues", 0), 0u) << got.log[1];
}

TEST(MakeMap, DrawsWhatTheChecksPassAndStopsWhenAsked) {
  const std::string hc = example()[0].seq, lc = example()[1].seq;
  const std::vector<CardText> cards = {card("H", "HER2", hc), card("L", "HER2", lc)};
  const MapRequest request{"T", {{"HER2", "#123456"}}, {}, {}};
  std::vector<std::pair<std::size_t, std::size_t>> steps;
  const MapOutcome drawn = make_map(read_for_generate(cards), request, [&](auto done, auto total) {
    steps.emplace_back(done, total);
    return true;
  });
  ASSERT_TRUE(drawn.scene);
  EXPECT_FALSE(drawn.stopped);
  EXPECT_EQ(drawn.check.log, check_before_generate(cards).log);
  const Scene direct = build_scene(drawn.check.chains, "T", request.target_colors);
  EXPECT_EQ(scene_to_json(*drawn.scene), scene_to_json(direct));
  // A step per chain, assembly, and the end.
  EXPECT_EQ(steps,
            (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));

  for (std::size_t stop_at = 0; stop_at <= 3; ++stop_at) {
    SCOPED_TRACE(stop_at);
    const MapOutcome stopped = make_map(read_for_generate(cards), request,
                                        [&](auto done, auto) { return done < stop_at; });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.scene);
  }

  const MapOutcome refused = make_map(read_for_generate({card("H", "", hc)}), request);
  EXPECT_EQ(refused.check.stop, GenerateStop::missing_target);
  EXPECT_FALSE(refused.scene);
  const MapOutcome failed =
      make_map(read_for_generate({card("X", "", std::string(50, 'W'))}), request);
  EXPECT_FALSE(failed.scene);
  EXPECT_FALSE(failed.error.empty());
}

}  // namespace
}  // namespace mobrik
