#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace mobrik {

/// One chain as the whole system passes it around. Stored form: a JSON object with the keys
/// "name", "seq", "targets", "chain_name", "plasmid" (readers also take a lone "target").
struct ChainRecord {
  std::string name;                  // the chain code, e.g. "C0001"
  std::string seq;                   // one letter per residue (UTF-8)
  std::vector<std::string> targets;  // antigens of the variable domains, N→C
  std::string chain_name;            // free descriptive name, "" when not given
  std::string plasmid;               // "" when not given
  bool operator==(const ChainRecord&) const = default;
};

/// A list of targets as typed or written after a header's "|": split at every ",", each piece
/// without surrounding white space, empty pieces dropped.
std::vector<std::string> split_targets(std::string_view text);

/// (chain code, targets) of a FASTA header line without its ">".
std::pair<std::string, std::vector<std::string>> split_header(std::string_view header);

/// The residues of sequence text: every letter of any script, in order and in its case;
/// everything else (white space, digits, "*", "-", malformed bytes) is dropped.
std::string sequence_letters(std::string_view text);

/// The chain records of a FASTA text, in text order (`name`, `seq`, `targets`), whatever the
/// text holds; read_fasta_text is the reader for files and pastes.
std::vector<ChainRecord> parse_fasta_text(std::string_view text);

/// What a FASTA text gave: its records, or why it is no FASTA text of protein chains.
struct FastaText {
  std::vector<ChainRecord> chains;  ///< empty when `problem` is set
  std::string problem;              ///< "" for good text, else a message for the user
};

/// Reads a FASTA text as parse_fasta_text does, but refuses text that is binary (a NUL or
/// another control byte, bytes that are no UTF-8), a record mostly of characters that are
/// neither letters, white space nor "-", "*" and ".", and a record of nucleotides only
/// (NUCLEOTIDE_MIN letters or more, all of A, C, G, T, U and N), and a record of more than
/// MAX_CHAIN_RESIDUES residues (found as soon as it is read that far).
FastaText read_fasta_text(std::string_view text);

/// The most residues one chain of a construct can have: longer input is refused before any
/// annotation, since nothing that long is drawn and working on it would only stall.
inline constexpr std::size_t MAX_CHAIN_RESIDUES = 100000;

/// "chain 'NAME' is too long: a chain of a construct has at most 100,000 residues".
std::string too_long_problem(std::string_view chain_name);

/// The shortest record read_fasta_text judges as nucleotides: shorter peptides may well
/// consist of those letters alone.
inline constexpr std::size_t NUCLEOTIDE_MIN = 10;

/// The FASTA reader as a stream: feed text in pieces of any size (a piece may end inside a
/// line or a UTF-8 character); every record is handed to `on_record` as soon as it is closed,
/// so memory holds one record at a time. When `refuse_bad_text`, the reader judges the text as
/// read_fasta_text does (its length only with a `max_residues`) and hands on nothing from the
/// first problem on.
class FastaReader {
 public:
  /// `max_residues` (0: no limit) refuses, when `refuse_bad_text`, a record longer than that.
  explicit FastaReader(std::function<void(ChainRecord&&)> on_record, bool refuse_bad_text = true,
                       std::size_t max_residues = 0);
  /// Reads a piece of a longer text that begins at byte `offset` of it (a line start), after
  /// `records` records were read before it, so messages and numbered names are those of
  /// reading the whole text. Call before the first `feed`.
  void start_at(std::size_t offset, std::size_t records);
  void feed(std::string_view text);
  /// Ends the text: closes the open record.
  void finish();
  /// Ends a piece that the header line `line` (without its line break) follows, after text that
  /// ended with a line break: checks that line and closes the open record as reading on would,
  /// and leaves the record that the line begins to the next piece.
  void end_before(std::string_view line);
  /// The first reason the text is refused, "" while none was found.
  const std::string& problem() const { return _problem; }

 private:
  void _line(std::string_view line);
  void _close();
  bool _check_bytes(std::string_view line);

  std::function<void(ChainRecord&&)> _on_record;
  bool _refuse;
  std::size_t _max_residues;
  std::string _pending;  // an unfinished line
  std::size_t _fed = 0;  // bytes before the line being read
  ChainRecord _open;
  bool _has_open = false;
  std::size_t _other = 0;  // characters of the open record that are no residues nor spacing
  std::size_t _residues = 0;  // residues of the open record
  std::size_t _closed = 0;
  std::string _problem;
};

/// Where a FASTA text may be cut for FastaReaders to read its pieces apart (start_at,
/// end_before): the start of its last header line after its first byte whose line ends within
/// the text. Header lines are those the reader takes as headers, white space before ">" too.
struct FastaCut {
  std::size_t at = 0;        ///< where that header line begins; 0 when the text has none
  std::size_t line_end = 0;  ///< where its line break is
  std::size_t records = 0;   ///< the records a reader hands on from the text before `at`
};
FastaCut fasta_cut(std::string_view text);

/// A chain record read from its stored JSON form; wrong-typed or missing fields become empty.
ChainRecord chain_from_json(const nlohmann::ordered_json& j);
/// The `targets` that `chain_from_json` reads, without copying the rest of the chain.
std::vector<std::string> chain_targets_from_json(const nlohmann::ordered_json& j);

/// The keys of a chain record's stored form, in the order it is written.
inline constexpr std::array<std::string_view, 5> CHAIN_KEYS = {"name", "seq", "targets", "plasmid",
                                                              "chain_name"};

/// The stored JSON form of a chain record, keys in the order of CHAIN_KEYS.
nlohmann::ordered_json chain_to_json(const ChainRecord& c);

}  // namespace mobrik
