#pragma once

// A chain card as typed into the window, read into a chain record: the sequence box by the FASTA
// reader's letters, the targets entry as a FASTA header's target list. The desktop program reads
// its cards through these functions, for drawing and for the history alike.

#include <optional>
#include <string>
#include <vector>

#include "core/sequence/io_chains.h"

namespace mobrik {

/// The texts of one card as typed; an entry that shows its grey hint holds "".
struct CardText {
  std::string code;
  std::string chain_name;
  std::string plasmid;
  std::string targets;  ///< comma-separated, as typed
  std::string seq;      ///< the sequence box, spaces, digits and line breaks included
  bool operator==(const CardText&) const = default;
};

/// The card as the history keeps it: code, chain name and plasmid without surrounding white
/// space, the letters of the sequence box, the split targets. Absent when all five are empty.
/// Nothing is checked: incomplete cards are kept so that nothing typed is lost.
std::optional<ChainRecord> card_record(const CardText& card);

/// The records of the cards for the history, in card order; empty cards give nothing.
std::vector<ChainRecord> cards_for_history(const std::vector<CardText>& cards);

/// The cards read for drawing.
struct CardsToDraw {
  std::vector<ChainRecord> chains;  ///< cards with letters and a code; plasmid left out
  std::vector<int> missing_code;    ///< 1-based positions of cards with letters but no code
};

/// The cards for drawing: a card without letters in its sequence box is skipped whatever else
/// it holds; one with letters but no code is counted in `missing_code`.
CardsToDraw cards_for_drawing(const std::vector<CardText>& cards);

}  // namespace mobrik
