#pragma once

// The chain cards: a scrolled column of cards (code, name, plasmid, targets, sequence), with
// "＋ Add chain", "Reset" and "Generate map ▶" under it. The pane reads and fills the cards;
// what the chains mean is left to the window and the core.

#include <optional>
#include <utility>
#include <vector>

#include <QGroupBox>
#include <QString>

#include "core/sequence/card.h"
#include "core/sequence/io_chains.h"

class QFrame;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace mobrik {

class Dialogs;
class SeqBox;

inline constexpr int DEFAULT_CARDS = 4;
inline constexpr char CODE_HINT[] = "Benchling code";
inline constexpr char PLASMID_HINT[] = "PL0000";
inline constexpr char NAME_HINT[] = "Chain name";
/// The most chains and bytes FASTA input may bring into one antibody.
inline constexpr int MAX_FASTA_RECORDS = 64;
inline constexpr qint64 MAX_FASTA_BYTES = 16 * 1024 * 1024;

/// True when `chains` fit one antibody; otherwise says so through `dialogs`.
bool fasta_fits(const std::vector<ChainRecord>& chains, Dialogs& dialogs);

/// The widgets of one chain card.
struct Card {
  QFrame* frame = nullptr;
  QLabel* num = nullptr;
  QLineEdit* code = nullptr;
  QLineEdit* chain_name = nullptr;
  QLineEdit* plasmid = nullptr;
  QLineEdit* targets = nullptr;
  SeqBox* seq = nullptr;
};

/// What the cards hold for Generate: the chains with a sequence and a code, and the card
/// numbers (from 1) of sequences without a code.
using EnteredChains = CardsToDraw;

class CardsPane : public QGroupBox {
  Q_OBJECT
 public:
  explicit CardsPane(Dialogs& dialogs, QWidget* parent = nullptr);

  const std::vector<Card>& cards() const { return _cards; }
  QScrollArea* area() const { return _area; }
  /// Adds a card at `at` (the end for -1) filled with the values given.
  const Card& add_card(const ChainRecord& values = {}, int at = -1);
  void remove_card(QFrame* frame);
  /// The cards for `chains`, one empty card for none.
  void set_chains(const std::vector<ChainRecord>& chains);
  /// `DEFAULT_CARDS` empty cards.
  void blank();
  /// Every card that holds anything, as typed (letters of the sequence only).
  std::vector<ChainRecord> raw() const;
  /// The chains Generate draws.
  EnteredChains entered() const;
  /// The cards' texts as typed, for the core's reading of cards.
  std::vector<CardText> texts() const;
  /// Spreads FASTA text pasted into `box` over its card and new cards after it.
  void paste_fasta(SeqBox* box, const QString& text);
  /// True when the column shows the cards in the order of `cards()`.
  bool column_in_order() const;
  /// True while long sequences wait to be put into their boxes, a few between events (their
  /// cards' texts are what they will show all the same).
  bool filling() const;

 signals:
  void generate_requested();
  void reset_requested();
  /// A FASTA file was dropped on a card: the window opens it.
  void file_dropped(const QString& path);
  void status(const QString& line);

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override;

 private:
  bool _paste_fits(const QString& text);
  void _put_sequence(SeqBox* box, const QString& seq);
  void _fill_some();
  bool _filling = false;  // a slice of filling is queued
  mutable std::optional<std::pair<std::vector<CardText>, std::vector<ChainRecord>>> _raw;
  /// A card as `add_card` makes it, not yet numbered (`_renumber`).
  const Card& _new_card(const ChainRecord& values = {}, int at = -1);
  void _renumber();
  /// Takes a card's frame out of the column and deletes it once control returns.
  void _discard(QFrame* frame);
  /// Puts `values` into the card's fields.
  void _set_fields(const Card& card, const ChainRecord& values);
  Dialogs& _dialogs;
  std::vector<Card> _cards;
  QScrollArea* _area = nullptr;
  QVBoxLayout* _column = nullptr;
};

}  // namespace mobrik
