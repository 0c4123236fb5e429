#include "gui/adc_dialog.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/store/history.h"
#include "gui/color_picker.h"
#include "gui/theme.h"

namespace mobrik {

namespace {

QString _q(const std::string& s) {
  return QString::fromStdString(s);
}

std::string _trim(const QString& s) {
  return s.trimmed().toStdString();
}

QString _theme_hex(const char* key) {
  auto it = theme::C.find(key);
  return it == theme::C.end() ? QString("#000000") : it->second;
}

int _chars(const QWidget* w, int n) {
  return QFontMetrics(w->font()).horizontalAdvance(QString(n, QChar('0'))) + 16;
}

constexpr char HELP[] =
    "Pick each group's conjugation sites; DAR is computed from them, not typed -- CL carries one "
    "interchain cysteine; the hinge's own three (Hinge 1 bonds CL, Hinge 2/3 bond each other) "
    "are each their own site, one cysteine apiece; a detected THIOmab site (e.g. V205C) carries "
    "one too -- all multiplied by how many arms that chain is drawn as. Add a second group for a "
    "dual-payload ADC. 'Create New ADC' makes a new, separately named antibody in History with "
    "these payloads";
// Only an antibody that has payload groups already gets a "Save" button, so only its help
// speaks of one.
constexpr char HELP_SAVE[] = "; 'Save' instead writes them onto this antibody in place.";

}  // namespace

// The dialog.

struct AdcDialog::SiteRow {
  QWidget* row = nullptr;
  QComboBox* chain = nullptr;
  QComboBox* domain = nullptr;
  QPushButton* remove = nullptr;
  std::string chain_code() const { return _trim(chain->currentText()); }
  std::string domain_label() const { return _trim(domain->currentText()); }
};

struct AdcDialog::GroupCard {
  QFrame* frame = nullptr;
  QPushButton* outer = nullptr;
  QPushButton* inner = nullptr;
  QLineEdit* payload = nullptr;
  QLineEdit* linker = nullptr;
  QLabel* dar_label = nullptr;
  QPushButton* remove = nullptr;
  QPushButton* add_site = nullptr;
  QVBoxLayout* rows_col = nullptr;
  std::optional<QString> own_color, own_inner;
  std::string drug_key;  // of the stored payload and linker: what the swatches fall back to
  int dar = 0;
  std::vector<std::unique_ptr<SiteRow>> rows;
};

AdcDialog::AdcDialog(QWidget* parent, const std::vector<AdcGroup>& groups,
                     const std::string& method, const std::vector<ChainRecord>& cards,
                     const DrugColors& drug_colors, Hooks hooks)
    : QDialog(parent), _cards(adc_cards(cards)), _drug_colors(drug_colors),
      _hooks(std::move(hooks)) {
  setWindowTitle("ADC payloads");
  setAttribute(Qt::WA_DeleteOnClose);
  resize(860, 540);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(12, 12, 12, 12);
  col->setSpacing(8);

  auto* method_row = new QHBoxLayout;
  method_row->addWidget(new QLabel("Conjugation method"));
  _method = new QComboBox;
  _method->addItem(_q(std::string(DEFAULT_ADC_METHOD)));
  _method->setCurrentText(_q(method.empty() ? std::string(DEFAULT_ADC_METHOD) : method));
  _method->setAccessibleName("Conjugation method");
  method_row->addWidget(_method);
  method_row->addStretch(1);
  col->addLayout(method_row);

  auto* help = new QLabel(QString(HELP) + (groups.empty() ? "." : HELP_SAVE));
  help->setObjectName("help");
  help->setWordWrap(true);
  help->setMaximumWidth(720);
  theme::keep(help, [help] { help->setStyleSheet("color:" + _theme_hex("muted") + ";"); });
  col->addWidget(help);

  _area = new QScrollArea;
  _area->setWidgetResizable(true);
  _area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _area->setFrameShape(QFrame::NoFrame);
  auto* box = new QWidget;
  _groups_col = new QVBoxLayout(box);
  _groups_col->setContentsMargins(0, 0, 0, 0);
  _groups_col->setSpacing(10);
  _groups_col->addStretch(1);
  _area->setWidget(box);
  col->addWidget(_area, 1);

  auto* bottom = new QHBoxLayout;
  _add_group = new QPushButton("＋ Add group");
  bottom->addWidget(_add_group);
  bottom->addStretch(1);
  _create = new QPushButton("Create New ADC");
  bottom->addWidget(_create);
  if (!groups.empty()) {
    _save = new QPushButton("Save");
    bottom->addWidget(_save);
  }
  _cancel = new QPushButton("Cancel");
  bottom->addWidget(_cancel);
  for (auto* b : {_add_group, _create, _save, _cancel})
    if (b) b->setAutoDefault(false);
  col->addLayout(bottom);

  connect(_add_group, &QPushButton::clicked, this, &AdcDialog::add_group);
  connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(_create, &QPushButton::clicked, this, [this] {
    if (_hooks.create && _hooks.create(read_groups(), read_method())) close();
  });
  if (_save)
    connect(_save, &QPushButton::clicked, this, [this] {
      auto g = read_groups();
      auto m = read_method();
      if (_hooks.save) _hooks.save(g, m);
      close();
    });

  if (groups.empty()) _add_group_card(std::nullopt);
  for (const auto& g : groups) _add_group_card(g);
}

AdcDialog::~AdcDialog() {
  // The child widgets outlive the cards' records; their last events must not reach them.
  for (QObject* o : findChildren<QObject*>()) o->removeEventFilter(this);
}

AdcDialog::GroupCard* AdcDialog::_add_group_card(const std::optional<AdcGroup>& group) {
  auto card = std::make_unique<GroupCard>();
  GroupCard* g = card.get();
  g->frame = new QFrame;
  theme::set_style(g->frame, "Card");
  auto* col = new QVBoxLayout(g->frame);
  col->setContentsMargins(10, 8, 10, 8);
  col->setSpacing(6);
  auto* head = new QHBoxLayout;
  head->setSpacing(6);
  head->addWidget(new QLabel("Outer"));
  g->outer = make_swatch(6, "Outer");
  head->addWidget(g->outer);
  head->addWidget(new QLabel("Inner"));
  g->inner = make_swatch(6, "Inner");
  head->addWidget(g->inner);
  head->addSpacing(6);
  head->addWidget(new QLabel("Payload"));
  g->payload = new QLineEdit;
  g->payload->setFixedWidth(_chars(g->payload, 14));
  g->payload->setAccessibleName("Payload");
  head->addWidget(g->payload);
  head->addWidget(new QLabel("Linker"));
  g->linker = new QLineEdit;
  g->linker->setFixedWidth(_chars(g->linker, 14));
  g->linker->setAccessibleName("Linker");
  head->addWidget(g->linker);
  head->addSpacing(6);
  g->dar_label = new QLabel("DAR 0");
  QFont bold = g->dar_label->font();
  bold.setBold(true);
  g->dar_label->setFont(bold);
  head->addWidget(g->dar_label);
  head->addStretch(1);
  g->remove = new QPushButton("✕");
  theme::set_style(g->remove, "Ghost");
  g->remove->setToolTip("Remove this group");
  g->remove->setAccessibleName("Remove this group");
  g->remove->setAutoDefault(false);
  head->addWidget(g->remove);
  col->addLayout(head);
  g->rows_col = new QVBoxLayout;
  g->rows_col->setSpacing(4);
  col->addLayout(g->rows_col);
  auto* add_row = new QHBoxLayout;
  g->add_site = new QPushButton("＋ Add site");
  g->add_site->setAutoDefault(false);
  add_row->addWidget(g->add_site);
  add_row->addStretch(1);
  col->addLayout(add_row);

  if (group) {
    g->payload->setText(_q(group->payload));
    g->linker->setText(_q(group->linker));
    if (group->color) g->own_color = _q(*group->color);
    if (group->inner_color) g->own_inner = _q(*group->inner_color);
    g->drug_key = drug_key(group->payload, group->linker);
    g->dar = group->dar;
  }
  _paint_swatches(g);
  connect(g->outer, &QPushButton::clicked, this, [this, g] {
    if (!_hooks.pick_color) return;
    _hooks.pick_color(g->outer, "Payload outer colour", [this, g](std::optional<QString> c) {
      g->own_color = std::move(c);
      _paint_swatches(g);
    });
  });
  connect(g->inner, &QPushButton::clicked, this, [this, g] {
    if (!_hooks.pick_color) return;
    _hooks.pick_color(g->inner, "Payload inner colour", [this, g](std::optional<QString> c) {
      g->own_inner = std::move(c);
      _paint_swatches(g);
    });
  });
  connect(g->remove, &QPushButton::clicked, this, [this, g] { _remove_group(g); });
  connect(g->add_site, &QPushButton::clicked, this, [this, g] {
    _add_site_row(g, std::nullopt);
    _refresh_choices();
  });
  for (QWidget* w : {static_cast<QWidget*>(g->frame), static_cast<QWidget*>(g->payload),
                     static_cast<QWidget*>(g->linker)})
    w->installEventFilter(this);

  _groups_col->insertWidget(_groups_col->count() - 1, g->frame);
  _groups.push_back(std::move(card));
  if (group && !group->sites.empty())
    for (const auto& s : group->sites) _add_site_row(g, s);
  else _add_site_row(g, std::nullopt);
  _refresh_choices();
  _refresh_dar(g);
  return g;
}

AdcDialog::SiteRow* AdcDialog::_add_site_row(GroupCard* g, const std::optional<AdcSite>& site) {
  auto row = std::make_unique<SiteRow>();
  SiteRow* r = row.get();
  r->row = new QWidget;
  auto* line = new QHBoxLayout(r->row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(6);
  line->addWidget(new QLabel("Chain"));
  r->chain = new QComboBox;
  for (const auto& code : _cards.codes) r->chain->addItem(_q(code));
  r->chain->setMinimumContentsLength(12);
  r->chain->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  r->chain->setCurrentIndex(-1);
  r->chain->setAccessibleName("Chain");
  line->addWidget(r->chain);
  line->addWidget(new QLabel("Domain"));
  r->domain = new QComboBox;
  r->domain->setEditable(true);
  r->domain->setInsertPolicy(QComboBox::NoInsert);
  r->domain->setCompleter(nullptr);  // the dialog completes typing itself
  r->domain->setMinimumContentsLength(16);
  r->domain->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  r->domain->setAccessibleName("Domain");
  line->addWidget(r->domain);
  r->remove = new QPushButton("✕");
  theme::set_style(r->remove, "Ghost");
  r->remove->setToolTip("Remove this site");
  r->remove->setAccessibleName("Remove this site");
  r->remove->setAutoDefault(false);
  line->addWidget(r->remove);
  line->addStretch(1);
  if (site) {
    r->chain->setCurrentIndex(r->chain->findText(_q(site->chain)));
    r->domain->setEditText(_q(site->domain));
  }
  r->chain->installEventFilter(this);
  r->domain->installEventFilter(this);
  r->domain->lineEdit()->installEventFilter(this);
  connect(r->chain, &QComboBox::activated, this, [this, g] { _on_chain_chosen(g); });
  connect(r->domain, &QComboBox::activated, this, [this, g, r] { _on_domain_chosen(g, r); });
  connect(r->domain->lineEdit(), &QLineEdit::returnPressed, this, [this, g, r] { _settle(g, r); });
  connect(r->remove, &QPushButton::clicked, this, [this, g, r] { _remove_site(g, r); });
  g->rows_col->addWidget(r->row);
  g->rows.push_back(std::move(row));
  return r;
}

void AdcDialog::add_group() {
  _add_group_card(std::nullopt);
}

void AdcDialog::add_site(int g) {
  _add_site_row(_groups.at(g).get(), std::nullopt);
  _refresh_choices();
}

void AdcDialog::_remove_group(GroupCard* g) {
  auto it =
      std::find_if(_groups.begin(), _groups.end(), [g](const auto& p) { return p.get() == g; });
  if (it == _groups.end()) return;
  std::unique_ptr<GroupCard> gone = std::move(*it);
  _groups.erase(it);
  gone->frame->hide();
  gone->frame->deleteLater();
  _refresh_choices();
}

void AdcDialog::_remove_site(GroupCard* g, SiteRow* r) {
  auto it =
      std::find_if(g->rows.begin(), g->rows.end(), [r](const auto& p) { return p.get() == r; });
  if (it == g->rows.end()) return;
  std::unique_ptr<SiteRow> gone = std::move(*it);
  g->rows.erase(it);
  gone->row->hide();
  gone->row->deleteLater();
  _refresh_choices();
  _refresh_dar(g);
}

std::vector<AdcRow> AdcDialog::_all_rows() const {
  std::vector<AdcRow> rows;
  for (const auto& g : _groups)
    for (const auto& r : g->rows) rows.push_back({r->chain_code(), r->domain_label()});
  return rows;
}

std::vector<std::string> AdcDialog::_offered(const SiteRow* row) const {
  auto rows = _all_rows();
  std::size_t i = 0;
  for (const auto& g : _groups)
    for (const auto& r : g->rows) {
      if (r.get() == row) return adc_row_choices(_cards, rows, i);
      ++i;
    }
  return {};
}

void AdcDialog::_refresh_choices() {
  // Rows in dialog order: a row that takes its first free label claims it for the rows after.
  for (const auto& g : _groups)
    for (const auto& r : g->rows) {
      std::vector<std::string> offered = _offered(r.get());
      QStringList items;
      for (const auto& o : offered) items << _q(o);
      QString current = r->domain->currentText().trimmed();
      QString keep = items.contains(current) ? current : items.value(0);
      QStringList now;
      for (int i = 0; i < r->domain->count(); ++i) now << r->domain->itemText(i);
      if (now == items && current == keep) continue;
      QLineEdit* le = r->domain->lineEdit();
      int cursor = le->cursorPosition(), sel_start = le->selectionStart(),
          sel_len = le->selectedText().size();
      r->domain->blockSignals(true);
      r->domain->clear();
      r->domain->addItems(items);
      r->domain->setCurrentIndex(items.indexOf(keep));
      r->domain->setEditText(keep);
      r->domain->blockSignals(false);
      if (keep == current && le->hasFocus()) {  // typing goes on where it was
        if (sel_len > 0) le->setSelection(sel_start, sel_len);
        le->setCursorPosition(cursor);
        if (sel_len > 0 && sel_start + sel_len == keep.size()) {
          le->setCursorPosition(keep.size());
          le->cursorBackward(true, sel_len);
        }
      }
    }
}

void AdcDialog::_refresh_dar(GroupCard* g) {
  std::vector<AdcRow> rows;
  for (const auto& r : g->rows) rows.push_back({r->chain_code(), r->domain_label()});
  g->dar = adc_group_dar(_cards, rows);
  g->dar_label->setText("DAR " + QString::number(g->dar));
}

void AdcDialog::_on_chain_chosen(GroupCard* g) {
  _refresh_choices();
  _refresh_dar(g);
}

void AdcDialog::_on_domain_chosen(GroupCard* g, SiteRow* r) {
  _refresh_choices();
  _refresh_dar(g);
  _pair_cl(g, r);
}

void AdcDialog::_pair_cl(GroupCard* g, SiteRow* r) {
  std::vector<AdcRow> rows;
  for (const auto& other : g->rows) rows.push_back({other->chain_code(), other->domain_label()});
  auto cl = adc_cl_row(_cards, rows, {r->chain_code(), r->domain_label()});
  if (!cl) return;
  _add_site_row(g, AdcSite{cl->chain, cl->domain});
  _refresh_choices();
  _refresh_dar(g);
}

void AdcDialog::_settle(GroupCard* g, SiteRow* r) {
  QString text = r->domain->currentText().trimmed();
  std::vector<std::string> offered = _offered(r);
  if (std::find(offered.begin(), offered.end(), _trim(text)) == offered.end())
    r->domain->setEditText("");
  _on_domain_chosen(g, r);
}

void AdcDialog::_on_domain_key(GroupCard* g, SiteRow* r, int key, const QString& text) {
  if (key == Qt::Key_Tab || key == Qt::Key_Return || key == Qt::Key_Enter) return;  // settles
  bool single = text.size() == 1 && text.at(0).isPrint();
  if (!single && key != Qt::Key_Backspace && key != Qt::Key_Delete) return;
  QLineEdit* le = r->domain->lineEdit();
  std::vector<std::string> offered = _offered(r);
  if (single && !le->text().isEmpty()) {
    QString typed = le->text();
    for (const auto& o : offered) {
      QString label = _q(o);
      if (label.startsWith(typed, Qt::CaseInsensitive)) {
        le->setText(label);
        le->setCursorPosition(int(label.size()));
        le->cursorBackward(true, int(label.size() - typed.size()));
        break;
      }
    }
  }
  if (std::find(offered.begin(), offered.end(), _trim(le->text())) != offered.end())
    _on_domain_chosen(g, r);
}

void AdcDialog::_paint_swatches(GroupCard* g) {
  const DrugColor* entry = nullptr;
  if (auto it = _drug_colors.find(g->drug_key); !g->drug_key.empty() && it != _drug_colors.end())
    entry = &it->second;
  std::optional<QString> outer = g->own_color;
  if (!outer && entry && entry->color) outer = _q(*entry->color);
  std::optional<QString> inner = g->own_inner;
  if (!inner && entry && entry->inner_color) inner = _q(*entry->inner_color);
  if (!inner) inner = outer;
  paint_swatch(g->outer, outer);
  paint_swatch(g->inner, inner);
}

bool AdcDialog::eventFilter(QObject* obj, QEvent* ev) {
  // The wheel scrolls the list of cards anywhere over it, combo boxes and entries included.
  if (ev->type() == QEvent::Wheel && obj != _area->viewport()) {
    QApplication::sendEvent(_area->verticalScrollBar(), ev);
    return true;
  }
  for (const auto& g : _groups)
    for (const auto& r : g->rows) {
      if (obj != r->domain->lineEdit()) continue;
      if (ev->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(ev);
        _on_domain_key(g.get(), r.get(), k->key(), k->text());
      } else if (ev->type() == QEvent::FocusOut &&
                 static_cast<QFocusEvent*>(ev)->reason() != Qt::PopupFocusReason) {
        _settle(g.get(), r.get());
      }
      return false;
    }
  return QDialog::eventFilter(obj, ev);
}

std::vector<AdcGroup> AdcDialog::read_groups() const {
  std::vector<AdcGroup> out;
  for (const auto& g : _groups) {
    AdcGroup group;
    group.payload = _trim(g->payload->text());
    group.linker = _trim(g->linker->text());
    group.dar = g->dar;
    for (const auto& r : g->rows) {
      AdcSite s{r->chain_code(), r->domain_label()};
      if (!s.chain.empty() && !s.domain.empty()) group.sites.push_back(s);
    }
    if (group.payload.empty() && group.sites.empty()) continue;
    if (g->own_color) group.color = g->own_color->toStdString();
    if (g->own_inner) group.inner_color = g->own_inner->toStdString();
    out.push_back(std::move(group));
  }
  return out;
}

std::string AdcDialog::read_method() const {
  return _method->currentText().toStdString();
}

std::vector<AdcDialog::GroupCardWidgets> AdcDialog::group_widgets() const {
  std::vector<GroupCardWidgets> out;
  for (const auto& g : _groups) {
    GroupCardWidgets w{g->frame,     g->outer,  g->inner,    g->payload, g->linker,
                       g->dar_label, g->remove, g->add_site, {}};
    for (const auto& r : g->rows) w.rows.push_back({r->row, r->chain, r->domain, r->remove});
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace mobrik
