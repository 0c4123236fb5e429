#include "gui/cards_pane.h"

#include <algorithm>

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

#include "core/base/utf8.h"
#include "core/sequence/io_chains.h"
#include "gui/app_p.h"
#include "gui/dialogs.h"
#include "gui/flow_layout.h"
#include "gui/theme.h"

namespace mobrik {

namespace {

// The longest sequence a box takes in at once (a few milliseconds of laying out), and the time
// one slice of filling longer ones may take.
constexpr qsizetype SEQ_FILL_AT_ONCE = 20000;
constexpr qint64 FILL_SLICE_MS = 10;

QString _q(const std::string& s) {
  return QString::fromStdString(s);
}
std::string _s(const QString& s) {
  return s.toStdString();
}

QString _join(const std::vector<std::string>& items, const char* sep) {
  QStringList list;
  for (const auto& s : items) list << _q(s);
  return list.join(sep);
}

}  // namespace

bool _looks_like_fasta(const QString& text) {
  return text.trimmed().startsWith('>');
}

SeqBox::SeqBox(QWidget* parent) : QPlainTextEdit(parent) {
  // The padding lies outside the scrolled text, so any two lines fill the box exactly.
  setViewportMargins(6, 4, 6, 4);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(document(), &QTextDocument::contentsChanged, this, [this] { _text.reset(); });
}

void SeqBox::insertFromMimeData(const QMimeData* source) {
  fill();  // what is pasted goes into the text it was pasted on
  if (source->hasText() && on_fasta && _looks_like_fasta(source->text())) {
    on_fasta(source->text());
    return;
  }
  if (source->hasText() && accepts_paste && !accepts_paste(source->text())) return;
  QPlainTextEdit::insertFromMimeData(source);
}

void SeqBox::set_text(const QString& text) {
  _held.reset();
  // The viewport margins pad the text instead. Set before the text, which keeps it: set after,
  // it would lay a long text out a second time.
  document()->setDocumentMargin(0);
  setPlainText(text);
}

void SeqBox::hold_text(QString text) {
  set_text({});
  _held = std::move(text);
  _text.reset();
}

void SeqBox::fill() {
  if (!_held) return;
  set_text(*std::exchange(_held, std::nullopt));
}

const std::string& SeqBox::text() const {
  if (!_text) _text = (_held ? *_held : toPlainText()).toStdString();
  return *_text;
}

void SeqBox::focusInEvent(QFocusEvent* event) {
  fill();
  QPlainTextEdit::focusInEvent(event);
}

void SeqBox::contextMenuEvent(QContextMenuEvent* event) {
  fill();
  QPlainTextEdit::contextMenuEvent(event);
}

void SeqBox::fit_two_lines() {
  // Exactly two lines show; the wheel and the caret scroll the rest.
  QFontMetrics fm(document()->defaultFont());
  // 8: the viewport margins; 2: the style sheet's 1-pixel border, which the frame width does
  // not report until the sheet is polished.
  setFixedHeight(fm.lineSpacing() * 2 + 8 + 2);
}

void SeqBox::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fit_two_lines();
}

void SeqBox::wheelEvent(QWheelEvent* event) {
  // The box scrolls itself while it can move that way, then the cards column takes over.
  QScrollBar* bar = verticalScrollBar();
  int dy = event->angleDelta().y();
  bool can = dy > 0 ? bar->value() > bar->minimum() : bar->value() < bar->maximum();
  if (dy == 0 || can || !on_wheel_past) {
    QPlainTextEdit::wheelEvent(event);
    return;
  }
  on_wheel_past(event);
  event->accept();
}

void SeqBox::dragEnterEvent(QDragEnterEvent* event) {
  if (on_file_drop && !_fasta_url(event->mimeData()).isEmpty()) event->acceptProposedAction();
  else QPlainTextEdit::dragEnterEvent(event);
}

void SeqBox::dragMoveEvent(QDragMoveEvent* event) {
  if (on_file_drop && !_fasta_url(event->mimeData()).isEmpty()) event->acceptProposedAction();
  else QPlainTextEdit::dragMoveEvent(event);
}

void SeqBox::dropEvent(QDropEvent* event) {
  QString path = on_file_drop ? _fasta_url(event->mimeData()) : QString();
  if (path.isEmpty()) return QPlainTextEdit::dropEvent(event);
  event->acceptProposedAction();
  on_file_drop(path);
}

CardsPane::CardsPane(Dialogs& dialogs, QWidget* parent)
    : QGroupBox("Chains  (Code · Targets N→C · sequence)", parent), _dialogs(dialogs) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 8);
  col->setSpacing(8);
  _area = new QScrollArea;
  _area->setWidgetResizable(true);  // the cards stay as wide as the column
  _area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _area->setFrameShape(QFrame::NoFrame);
  _area->setMinimumWidth(300);  // a card folds its rows to fit; wider than that they stand whole
  _area->setAccessibleName("Chains");
  auto* box = new QWidget;
  box->setObjectName("cards");
  _column = new QVBoxLayout(box);
  _column->setContentsMargins(8, 5, 8, 5);
  _column->setSpacing(10);
  _column->addStretch(1);
  _area->setWidget(box);
  col->addWidget(_area, 1);
  // Equally wide where the column allows, folding onto a second line where it is narrow.
  auto* actions = new FlowLayout(nullptr, 3, 3);
  actions->set_fill_lines(true);
  actions->setContentsMargins(8, 0, 8, 0);
  auto button = [&](const QString& text, auto slot) {
    auto* b = new QPushButton(text);
    b->setAccessibleName(text);
    connect(b, &QPushButton::clicked, this, slot);
    actions->addWidget(b);
  };
  button("＋ Add chain", [this] { add_card(); });
  button("Reset", [this] { emit reset_requested(); });
  button("Generate map ▶", [this] { emit generate_requested(); });
  col->addLayout(actions);
}

bool CardsPane::eventFilter(QObject* obj, QEvent* ev) {
  // A FASTA file dropped on an entry, which would take its path as text, opens instead.
  auto type = ev->type();
  if (!qobject_cast<QLineEdit*>(obj) ||
      (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop))
    return QGroupBox::eventFilter(obj, ev);
  auto* e = static_cast<QDropEvent*>(ev);
  QString path = _fasta_url(e->mimeData());
  if (path.isEmpty()) return false;
  e->acceptProposedAction();
  if (type == QEvent::Drop) QTimer::singleShot(0, this, [this, path] { emit file_dropped(path); });
  return true;
}

std::vector<ChainRecord> CardsPane::raw() const {
  // Asked for several times per Generate; reading long cards again takes a while.
  std::vector<CardText> now = texts();
  if (!_raw || _raw->first != now) {
    std::vector<ChainRecord> chains = cards_for_history(now);
    _raw.emplace(std::move(now), std::move(chains));
  }
  return _raw->second;
}

bool CardsPane::column_in_order() const {
  for (std::size_t i = 0; i < _cards.size(); ++i)
    if (_column->indexOf(_cards[i].frame) != int(i)) return false;
  return true;
}

const Card& CardsPane::add_card(const ChainRecord& values, int at) {
  const Card& card = _new_card(values, at);
  _renumber();
  return card;
}

const Card& CardsPane::_new_card(const ChainRecord& values, int at) {
  Card card;
  card.frame = new QFrame;
  theme::set_style(card.frame, "Card");
  auto* col = new QVBoxLayout(card.frame);
  col->setContentsMargins(10, 10, 10, 10);
  col->setSpacing(0);
  QFontMetrics fm(_theme_font("ui", 10));
  int ch = fm.horizontalAdvance('0');  // a character of width, as entry widths are counted

  auto label = [&](const char* text) {
    auto* l = new QLabel(text);
    theme::set_style(l, "Card");
    return l;
  };
  auto entry = [&](int chars) {
    auto* e = new QLineEdit;
    if (chars) e->setFixedWidth(ch * chars + 20);  // + the entry's padding, border and margin
    return e;
  };

  // Each row is two groups that stand side by side where the card is wide enough and one
  // above the other where it is not; the stretching entry of the second group takes the room.
  const auto row = [&] {
    auto* frame = new QFrame;
    theme::set_style(frame, "CardInner");
    auto* fold = new FlowLayout(frame, 12, 6);
    fold->set_fill_lines(true);
    return fold;
  };
  // A row's first group keeps its width, so alone on a line it stays at the line's start.
  const auto group = [&](FlowLayout* fold) {
    auto* g = new QWidget;
    if (fold->count() == 0) g->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* line = new QHBoxLayout(g);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    fold->addWidget(g);
    return line;
  };
  FlowLayout* row1 = row();
  QHBoxLayout* r1 = group(row1);
  card.num = new QLabel;
  theme::set_style(card.num, "CardNum");
  card.num->setFixedWidth(fm.horizontalAdvance("#00") + 4);
  r1->addWidget(card.num);
  r1->addSpacing(8);
  auto* code_label = label("Code");
  r1->addWidget(code_label);
  r1->addSpacing(6);
  card.code = entry(15);
  r1->addWidget(card.code);
  r1 = group(row1);
  auto* name_label = label("Name");
  r1->addWidget(name_label);
  r1->addSpacing(6);
  card.chain_name = entry(0);
  r1->addWidget(card.chain_name, 1);
  r1->addSpacing(6);
  auto* remove = new QPushButton("✕");
  theme::set_style(remove, "Ghost");
  remove->setFixedWidth(ch * 2 + 12);
  remove->setToolTip("Remove this chain");
  r1->addWidget(remove);
  col->addWidget(row1->parentWidget());

  col->addSpacing(6);
  FlowLayout* row2 = row();
  QHBoxLayout* r2 = group(row2);
  auto* pad = new QLabel;
  theme::set_style(pad, "CardNum");
  pad->setFixedWidth(card.num->width());
  r2->addWidget(pad);
  r2->addSpacing(8);
  r2->addWidget(label("Plasmid"));
  r2->addSpacing(6);
  card.plasmid = entry(10);
  r2->addWidget(card.plasmid);
  r2 = group(row2);
  r2->addWidget(label("Targets (N→C)"));
  r2->addSpacing(6);
  card.targets = entry(0);
  r2->addWidget(card.targets, 1);
  r2->addSpacing(6);
  col->addWidget(row2->parentWidget());

  col->addSpacing(8);
  card.seq = new SeqBox;
  card.seq->setWordWrapMode(QTextOption::WrapAnywhere);
  card.seq->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  card.seq->setFont(_theme_font("mono", 9));
  card.seq->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  card.seq->setTabChangesFocus(true);
  _keep_sheet(card.seq, [] {
    return QString("QPlainTextEdit { background:%1; color:%2; border:1px solid %3;"
                   " padding:0; } QPlainTextEdit:focus { border-color:%4; }")
        .arg(_c("field"), _c("text"), _c("border"), _c("accent"));
  });
  QFontMetrics mfm(card.seq->font());
  card.seq->setFixedHeight(mfm.lineSpacing() * 2 + 8 + 2 +
                           2 * int(card.seq->document()->documentMargin()));
  col->addWidget(card.seq);

  // Qt's placeholder is the hint: shown in the faint colour while empty, never a value.
  card.code->setPlaceholderText(CODE_HINT);
  card.chain_name->setPlaceholderText(NAME_HINT);
  card.plasmid->setPlaceholderText(PLASMID_HINT);
  _set_fields(card, values);

  QFrame* frame = card.frame;
  connect(remove, &QPushButton::clicked, this, [this, frame] { remove_card(frame); });
  SeqBox* box = card.seq;
  box->on_fasta = [this, box](const QString& text) { paste_fasta(box, text); };
  box->accepts_paste = [this](const QString& text) { return _paste_fits(text); };
  box->on_file_drop = [this](const QString& path) {
    QTimer::singleShot(0, this, [this, path] { emit file_dropped(path); });  // after the drop
  };
  box->on_wheel_past = [this](QWheelEvent* e) {
    QApplication::sendEvent(_area->verticalScrollBar(), e);
  };
  // Focus order follows the layout: code, name, plasmid, targets, sequence, then ✕.
  QWidget::setTabOrder(card.code, card.chain_name);
  QWidget::setTabOrder(card.chain_name, card.plasmid);
  QWidget::setTabOrder(card.plasmid, card.targets);
  QWidget::setTabOrder(card.targets, card.seq);
  QWidget::setTabOrder(card.seq, remove);
  remove->setFocusPolicy(Qt::ClickFocus);
  for (QLineEdit* e : {card.code, card.chain_name, card.plasmid, card.targets})
    e->installEventFilter(this);  // file drops: the file opens, its path is not typed in
  code_label->setBuddy(card.code);
  name_label->setBuddy(card.chain_name);

  // Cards sit above the stretch that closes the column.
  int n = int(_cards.size());
  if (at < 0 || at > n) at = n;
  _column->insertWidget(at, frame);
  _cards.insert(_cards.begin() + at, card);
  return _cards[at];
}

void CardsPane::_renumber() {
  for (std::size_t i = 0; i < _cards.size(); ++i) {
    const Card& c = _cards[i];
    QString n = QString::number(i + 1);
    c.num->setText("#" + n);
    c.code->setAccessibleName("Code #" + n);
    c.chain_name->setAccessibleName("Name #" + n);
    c.plasmid->setAccessibleName("Plasmid #" + n);
    c.targets->setAccessibleName("Targets #" + n);
    c.seq->setAccessibleName("Sequence #" + n);
    for (auto* b : c.frame->findChildren<QPushButton*>())
      b->setAccessibleName("Remove chain #" + n);
  }
  // Tab from one card's last field into the next card's code.
  for (std::size_t i = 0; i + 1 < _cards.size(); ++i)
    QWidget::setTabOrder(_cards[i].seq, _cards[i + 1].code);
}

void CardsPane::remove_card(QFrame* frame) {
  auto it =
      std::find_if(_cards.begin(), _cards.end(), [&](const Card& c) { return c.frame == frame; });
  if (it == _cards.end()) return;
  _cards.erase(it);
  _discard(frame);
  if (_cards.empty()) add_card();
  _renumber();
}

void CardsPane::_discard(QFrame* frame) {
  _column->removeWidget(frame);  // out of the column now, so insertions count right
  frame->hide();
  frame->deleteLater();  // a ✕ that asked for this is inside the frame
}

void CardsPane::set_chains(const std::vector<ChainRecord>& chains) {
  // The cards there are filled in place: making a card's widgets costs far more than setting
  // its texts, and opening an antibody must not hold the window.
  const std::size_t want = std::max<std::size_t>(chains.size(), 1);
  while (_cards.size() > want) {
    _discard(_cards.back().frame);
    _cards.pop_back();
  }
  for (std::size_t i = 0; i < _cards.size(); ++i)
    _set_fields(_cards[i], i < chains.size() ? chains[i] : ChainRecord{});
  for (std::size_t i = _cards.size(); i < chains.size(); ++i) _new_card(chains[i]);
  _renumber();
}

void CardsPane::_set_fields(const Card& card, const ChainRecord& values) {
  card.code->setText(_q(values.name));
  card.chain_name->setText(_q(values.chain_name));
  card.plasmid->setText(_q(values.plasmid));
  card.targets->setText(_join(values.targets, ", "));
  _put_sequence(card.seq, _q(values.seq));
}

void CardsPane::blank() {
  set_chains(std::vector<ChainRecord>(DEFAULT_CARDS));
}

EnteredChains CardsPane::entered() const {
  return cards_for_drawing(texts());
}

std::vector<CardText> CardsPane::texts() const {
  std::vector<CardText> out;
  for (const Card& c : _cards)
    out.push_back({_s(c.code->text()), _s(c.chain_name->text()), _s(c.plasmid->text()),
                   _s(c.targets->text()), c.seq->text()});
  return out;
}

void CardsPane::_put_sequence(SeqBox* box, const QString& seq) {
  if (seq.size() <= SEQ_FILL_AT_ONCE || box->hasFocus()) {  // the one being typed in: at once
    box->set_text(seq);
    return;
  }
  box->hold_text(seq);
  if (!std::exchange(_filling, true)) QTimer::singleShot(0, this, &CardsPane::_fill_some);
}

// A slice of filling between events: boxes from the top, so the ones in view come first. A box
// waits until it is on screen in a shown pane, so that it is laid out once, at its own width.
void CardsPane::_fill_some() {
  QElapsedTimer slice;
  slice.start();
  _column->activate();  // the new cards get their widths first
  bool waiting = false;
  for (const Card& c : _cards) {
    if (!c.seq->holding()) continue;
    if (slice.elapsed() >= FILL_SLICE_MS || (isVisible() && !c.seq->isVisible())) {
      waiting = true;
      break;
    }
    c.seq->fill();
  }
  _filling = waiting;
  if (waiting) QTimer::singleShot(0, this, &CardsPane::_fill_some);
}

bool CardsPane::filling() const {
  return std::any_of(_cards.begin(), _cards.end(), [](const Card& c) { return c.seq->holding(); });
}

// A construct has a handful of chains; thousands of cards would freeze the window.
bool fasta_fits(const std::vector<ChainRecord>& chains, Dialogs& dialogs) {
  if (chains.size() <= std::size_t(MAX_FASTA_RECORDS)) return true;
  dialogs.warn(QString("The FASTA text holds %1 records; one antibody takes at most %2 chains.")
                   .arg(chains.size())
                   .arg(MAX_FASTA_RECORDS));
  return false;
}

// More letters than one chain of a construct has are refused before the box lays them out,
// which alone would stall the window.
bool CardsPane::_paste_fits(const QString& text) {
  if (text.size() <= qsizetype(MAX_CHAIN_RESIDUES)) return true;
  const std::size_t residues = count_code_points(sequence_letters(_s(text)));
  if (residues <= MAX_CHAIN_RESIDUES) return true;
  _dialogs.warn(QString::fromStdString("The pasted text holds " + group_thousands(residues) +
                                       " residues; a chain of a construct has at most " +
                                       group_thousands(MAX_CHAIN_RESIDUES) + "."));
  return false;
}

void CardsPane::paste_fasta(SeqBox* box, const QString& text) {
  auto [chains, problem] = read_fasta_text(_s(text));
  if (!problem.empty()) {
    _dialogs.warn("Could not paste the FASTA text:\n" + _q(problem) + ".");
    return;
  }
  auto it = std::find_if(_cards.begin(), _cards.end(), [&](const Card& c) { return c.seq == box; });
  if (chains.empty() || it == _cards.end() || !fasta_fits(chains, _dialogs)) return;
  int at = int(it - _cards.begin());
  auto fill = [&](const Card& c, const ChainRecord& r) {
    if (!r.name.empty()) c.code->setText(_q(r.name));
    c.targets->setText(_join(r.targets, ", "));
    _put_sequence(c.seq, _q(r.seq));
  };
  fill(_cards[at], chains[0]);
  for (std::size_t i = 1; i < chains.size(); ++i) {
    fill(_new_card({}, at + int(i)), chains[i]);
  }
  _renumber();
  emit status(QString("Pasted %1 FASTA record%2 into chain #%3.")
                  .arg(chains.size())
                  .arg(chains.size() == 1 ? "" : "s")
                  .arg(at + 1));
}

}  // namespace mobrik
