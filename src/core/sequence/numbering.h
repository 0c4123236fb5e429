#pragma once

// Residue numbering for reading a chain: the IMGT unique numbering of V-domain residues, from
// the domain's CDRs and their anchors (1st-CYS 23, CONSERVED-TRP 41, 2nd-CYS 104, J-TRP/PHE
// 118), and the EU numbering of constant-domain residues, on the placement the annotator's
// labels describe (an indel included); with the natural allotype a residue belongs to.

#include <string>
#include <string_view>
#include <vector>

#include "core/sequence/annotate.h"

namespace mobrik {

/// What one residue of an annotated chain is.
struct ResidueNumber {
  std::string scheme;     ///< "IMGT" in a V domain, "EU" in a constant domain, else ""
  std::string number;     ///< "27", "111.1", "236"; "" where the scheme gives this residue none
  std::string region;     ///< V domain: "FR1", "CDR1", … "FR4"; else ""
  std::string allotype;   ///< a residue that defines a natural allotype the domain carries
  std::string mutation;   ///< the label of the difference from the reference here ("L234A")
  bool inserted = false;  ///< a residue the reference lacks (an insertion's)
  bool operator==(const ResidueNumber&) const = default;
};

/// The numbering of every residue of `seq` as `annotate_chain(seq)` annotates it, in residue
/// order (one entry per residue of `clean_sequence(seq)`).
std::vector<ResidueNumber> number_residues(std::string_view seq, const std::vector<Segment>& segs);

/// A chain annotated and numbered: its cleaned residues (one code point each), its segments
/// and the numbering of each residue.
struct ChainNumbering {
  std::u32string residues;
  std::vector<Segment> segs;
  std::vector<ResidueNumber> numbers;
};

/// `seq` annotated and numbered.
ChainNumbering number_chain(std::string_view seq);

/// What a reader is told about residue `pos` (0-based) of a numbered chain: a first line with
/// the residue and its number ("E356 — natural, nG1m1 allotype", "A234 — L234A", "Q1"), then
/// the chain position, the domain and the scheme ("Chain position 358 · CH3 · EU 356"); "" for
/// a position outside the chain. `domain` names the domain as it is shown ("VHH", "Obscurin
/// Ig1"); without it the segment's subtype is used.
std::string residue_summary(const ChainNumbering& chain, int pos, std::string_view domain = {});

}  // namespace mobrik
