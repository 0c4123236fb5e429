// The main window driven through its methods, QTest events and the scripted dialogs seam, each
// test in a data directory of its own.

#include "gui/app.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "core/base/file_error.h"
#include "core/sequence/example_data.h"
#include "core/store/history_file.h"
#include "gui/app_p.h"
#include "gui/cards_pane.h"
#include "gui/history_pane.h"
#include "gui/scripted_dialogs.h"
#include "gui/theme.h"
#include "test_util.h"

namespace mobrik {

// The tests' window into the controller's private state.
struct AppInspect {
  App& a;
  const std::vector<Card>& cards() { return a.cards_pane()->cards(); }
  std::vector<CardText> texts() { return a.cards_pane()->texts(); }
  QGraphicsView* map_view() { return a.map_view(); }
  QGraphicsView* seq_view() { return a.seq_view(); }
  HistoryView* tree() { return a.history_pane()->view(); }
  HistoryModel* model() { return a.history_pane()->model(); }
  QLineEdit* filter() { return a.history_pane()->filter_field(); }
  QScrollArea* cards_area() { return a.cards_pane()->area(); }
  bool column_in_order() { return a.cards_pane()->column_in_order(); }
  QPushButton* undo_btn() { return a.frame()->undo_button(); }
  QPushButton* redo_btn() { return a.frame()->redo_button(); }
  const std::vector<SeqRowHit>& rows() { return a.seq_view()->rows(); }
  const std::vector<SeqBarHit>& bars() { return a.seq_view()->bars(); }
  const std::vector<SeqSel>& sel() { return a.seq_view()->selection(); }
  std::size_t undo_depth() { return std::size_t(a.session().undo_stack()->index()); }
  void reset_cards() {
    for (auto* b : a.cards_pane()->findChildren<QPushButton*>())
      if (b->text() == "Reset") b->click();
  }
  void remove_card(int i) { a.cards_pane()->remove_card(cards()[std::size_t(i)].frame); }
  const Card& add_card() { return a.cards_pane()->add_card(); }
  void undo() { a.undo(); }
  void redo() { a.redo(); }
  void new_project() { a.history_pane()->new_project(); }
  void new_antibody() { a.history_pane()->new_antibody(); }
  void rename(const TreeNode& n) { a.history_pane()->rename(n); }
  void duplicate(const TreeNode& n) { a.history_pane()->duplicate(n); }
  void remove(const TreeNode& n) { a.history_pane()->remove(n); }
  void add_layout(const std::string& pid) { a.history_pane()->add_layout_to(pid); }
  void move(const std::string& from, const std::string& aid, const std::string& to) {
    a.history_pane()->move_antibody(from, aid, to);
  }
  std::unique_ptr<QMenu> menu(const QModelIndex& row) { return a.history_pane()->menu_for(row); }
  void paste_fasta(int card, const QString& text) {
    a.cards_pane()->paste_fasta(cards()[std::size_t(card)].seq, text);
  }
  void activate(const std::string& pid, const std::string& aid) {
    a.session().activate({pid, aid, {}});
  }
  const std::vector<AdcGroup>& adc_groups() { return a.adc_groups(); }
  /// Every row of the tree, depth first.
  std::vector<QModelIndex> tree_rows() {
    std::vector<QModelIndex> out;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int r = 0; r < model()->rowCount(parent); ++r) {
        QModelIndex i = model()->index(r, 0, parent);
        out.push_back(i);
        walk(i);
      }
    };
    walk({});
    return out;
  }
  /// The row of a project, antibody or layout id.
  QModelIndex row_of(const std::string& id) {
    for (const QModelIndex& i : tree_rows()) {
      auto n = *model()->node(i);
      if (n.kind != RowKind::layout_group && (n.id == id || (n.id.empty() && n.pid == id)))
        return i;
    }
    return {};
  }
  std::string text_of(const std::string& id) { return row_of(id).data().toString().toStdString(); }
  QModelIndex layout_group() {
    for (const QModelIndex& i : tree_rows())
      if (model()->node(i)->kind == RowKind::layout_group) return i;
    return {};
  }
};

namespace {

using test::ScriptedDialogs;

std::string _s(const QString& s) {
  return s.toStdString();
}

std::string _read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class AppTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::unique_ptr<QMainWindow> root;
  App* app = nullptr;
  ScriptedDialogs* dialogs = nullptr;

  void SetUp() override {
    qputenv("MOBRIK_DATA_DIR", QByteArray::fromStdString(dir.path.string()));
    start();
  }
  void TearDown() override {
    root.reset();
    qunsetenv("MOBRIK_DATA_DIR");
  }
  // A new window on the same data directory, as a restart gives.
  void start() {
    root.reset();
    root = std::make_unique<QMainWindow>();
    auto d = std::make_unique<ScriptedDialogs>();
    dialogs = d.get();
    app = new App(root.get(), std::move(d));
    root->setWindowState(Qt::WindowNoState);
    root->resize(1600, 1000);
    root->show();
    QApplication::processEvents();
  }
  AppInspect in() { return AppInspect{*app}; }
  Json history() { return parse_json(_read(dir.path / "history.json")); }
  Json state() { return read_state(); }
  Json project(int i = 0) { return project_to_json(app->store.projects().at(i)); }
  std::string id_of(const Json& j) { return j.at("id").get<std::string>(); }
  QStringList log_lines() { return app->log_text().split('\n', Qt::SkipEmptyParts); }

  void fill(int i, const QString& code, const QString& targets, const QString& seq) {
    auto& c = in().cards().at(i);
    c.code->setText(code);
    c.targets->setText(targets);
    c.seq->setPlainText(seq);
  }
  void wheel(QWidget* w, QPointF at, int delta) {
    QWheelEvent e(at, w->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
  }
  void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::KeyboardModifiers mods = {}) {
    Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, mods);
    QApplication::sendEvent(w, &e);
  }
  // The viewport point of residue `res` of chain `chain` on the sequence panel.
  QPointF residue_at(int chain, int res) {
    for (const auto& r : in().rows())
      if (r.chain == chain && r.start <= res && res < r.start + r.n)
        return in().seq_view()->mapFromScene(
            QPointF(r.x + (res - r.start + 0.3) * r.cw, r.y + r.h / 2));
    ADD_FAILURE() << "no row for residue " << res;
    return {};
  }
};

const std::string HC_SEQ = parse_fasta_text(EXAMPLE_FASTA)[0].seq;
const std::string LC_SEQ = parse_fasta_text(EXAMPLE_FASTA)[1].seq;
const char* HC = HC_SEQ.c_str();

TEST_F(AppTest, StartsWithTheStarterProjectAndLoadsTheExampleIntoIt) {
  ASSERT_EQ(app->store.projects().size(), 1u);
  EXPECT_EQ(project().at("name"), "New project");
  EXPECT_EQ(project().at("antibodies").size(), 1u);
  EXPECT_EQ(in().cards().size(), std::size_t(DEFAULT_CARDS));
  EXPECT_FALSE(in().undo_btn()->isEnabled());

  app->load_example();
  ASSERT_TRUE(app->scene);
  ASSERT_TRUE(app->scene->sequences);
  EXPECT_EQ(app->scene->sequences->size(), 2u);
  EXPECT_TRUE(in().undo_btn()->isEnabled());
  ASSERT_EQ(in().cards().size(), 2u);
  EXPECT_EQ(_s(in().cards()[0].code->text()), "Trastuzumab-HC");
  EXPECT_EQ(_s(in().cards()[1].targets->text()), "HER2");
  QStringList lines = log_lines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(_s(lines[0]), "Trastuzumab-HC VH-CH1-Hinge-CH2-CH3   [HER2]");
  EXPECT_EQ(_s(lines[1]), "Trastuzumab-LC VL-CL   [HER2]");

  // The example went into a new antibody, named after its first chain, saved at once.
  Json h = history();
  const Json& abs = h.at("projects").at(0).at("antibodies");
  ASSERT_EQ(abs.size(), 2u);
  EXPECT_EQ(abs[0].at("name"), "Antibody 1");
  EXPECT_EQ(abs[1].at("name"), "Trastuzumab-HC");
  EXPECT_EQ(abs[1].at("chains").size(), 2u);
  EXPECT_EQ(state().at("active_antibody"), abs[1].at("id"));
  EXPECT_EQ(*app->active_ab_id, abs[1].at("id").get<std::string>());
  EXPECT_EQ(in().text_of(*app->active_ab_id), "Trastuzumab-HC   ·  HER2");
  EXPECT_EQ(in().text_of(*app->active_project_id), "📁 New project   (2)");
}

TEST_F(AppTest, GenerateValidatesTheCards) {
  struct Case {
    const char* what;
    std::vector<std::array<const char*, 3>> cards;  // code, targets, sequence
    const char* warning;                            // "" when none
    const char* info;
  };
  std::string missing_code =
      "Chain Code not entered for chain #2.\n\nEnter the Benchling entity code (the boxes still "
      "showing the grey “Benchling code”) for every chain that has a sequence, then Generate "
      "again.";
  std::string missing_target =
      "Target not entered for: H1.\n\nEvery chain with a binding site (a variable domain) needs "
      "its antigen in the 'Targets (N→C)' box. Fill them in, then Generate again.";
  const std::string too_long_seq(MAX_CHAIN_RESIDUES + 1, 'Q');
  const std::string too_long =
      "Chain H2 has 100,001 residues, more than a chain of a construct can have (at most "
      "100,000).\n\nShorten its sequence, then Generate again.";
  const Case cases[] = {
      {"code missing by position", {{"H1", "X", HC}, {"", "", "QVQL"}}, missing_code.c_str(), ""},
      {"a chain no construct has",
       {{"H1", "X", HC}, {"H2", "X", too_long_seq.c_str()}},
       too_long.c_str(),
       ""},
      {"target missing", {{"H1", "", HC}}, missing_target.c_str(), ""},
      {"no sequences", {{"H1", "X", "12 34"}}, "", "No sequences to draw."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs->warnings.clear();
    dialogs->infos.clear();
    for (std::size_t i = 0; i < c.cards.size(); ++i)
      fill(int(i), c.cards[i][0], c.cards[i][1], c.cards[i][2]);
    for (std::size_t i = c.cards.size(); i < in().cards().size(); ++i) fill(int(i), "", "", "");
    app->generate();
    EXPECT_FALSE(app->scene);
    EXPECT_EQ(_s(dialogs->warnings.join("|")), c.warning);
    EXPECT_EQ(_s(dialogs->infos.join("|")), c.info);
  }
}

TEST_F(AppTest, ALargeMapIsDrawnOffTheWindowAndShownOnlyForTheInputItCameFrom) {
  app->background_residues = 0;  // the example takes the worker thread's way
  fill(0, "H", "HER2", HC);
  fill(1, "L", "HER2", LC_SEQ.c_str());
  app->generate();
  EXPECT_TRUE(app->drawing_map());
  EXPECT_FALSE(app->scene);  // handed over through the event loop only
  app->wait_for_map();
  EXPECT_FALSE(app->drawing_map());
  EXPECT_FALSE(app->map_progress()->isVisible());
  ASSERT_TRUE(app->scene);
  EXPECT_EQ(app->scene->sequences->size(), 2u);
  EXPECT_EQ(_s(log_lines().join("|")),
            "H            VH-CH1-Hinge-CH2-CH3   [HER2]|L            VL-CL   [HER2]");
  ASSERT_EQ(history().at("projects")[0].at("antibodies")[0].at("chains").size(), 2u);
  const std::string shown = scene_to_json(*app->scene);

  // What the user does while it is drawn: the map on show and the file stay as they were.
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    const char* log;
  };
  const Case cases[] = {
      {"Cancel", [&] { app->map_cancel_button()->click(); },
       "Drawing the map was cancelled; nothing changed."},
      {"the chains change", [&] { in().cards()[1].targets->setText("CD3"); },
       "The map was not drawn: the chains changed while it was being made. Press “Generate "
       "map ▶” to draw them."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fill(1, "L", "HER2", (LC_SEQ + "GGGGS").c_str());
    const std::string file = _read(dir.path / "history.json");
    app->generate();
    c.meanwhile();
    app->wait_for_map();
    QApplication::processEvents();
    EXPECT_FALSE(app->drawing_map());
    EXPECT_FALSE(app->map_progress()->isVisible());
    ASSERT_TRUE(app->scene);
    EXPECT_EQ(scene_to_json(*app->scene), shown);
    EXPECT_EQ(_read(dir.path / "history.json"), file);
    EXPECT_EQ(_s(log_lines().last()), c.log);
  }

  // A newer Generate replaces the one under way; only the newer map is shown.
  fill(1, "L", "HER2", LC_SEQ.c_str());
  app->generate();
  fill(1, "L2", "HER2", LC_SEQ.c_str());
  app->generate();
  app->wait_for_map();
  QApplication::processEvents();
  ASSERT_TRUE(app->scene);
  EXPECT_EQ(_s(log_lines().join("|")),
            "H            VH-CH1-Hinge-CH2-CH3   [HER2]|L2           VL-CL   [HER2]");
  EXPECT_EQ(history().at("projects")[0].at("antibodies")[0].at("chains")[1].at("name"), "L2");
}

TEST_F(AppTest, CardsReadLettersAndTrimmedTargets) {
  // Pasted from a sequence viewer: numbers, spaces and line breaks.
  std::string fasta(EXAMPLE_FASTA);
  auto chains = parse_fasta_text(fasta);
  QString messy;
  for (std::size_t i = 0; i < chains[1].seq.size(); ++i) {
    if (i % 10 == 0) messy += QString("\n%1 ").arg(i + 1);
    messy += QChar(chains[1].seq[i]);
  }
  fill(0, "  Trastuzumab-HC ", "CD3, , HER2,", QString::fromStdString(chains[0].seq));
  fill(1, "A-very-long-code-here", "HER2", messy);
  app->generate();
  ASSERT_TRUE(app->scene);
  EXPECT_EQ((*app->scene->sequences)[1].seq, chains[1].seq);
  QStringList lines = log_lines();
  EXPECT_EQ(_s(lines[0]), "Trastuzumab-HC VH-CH1-Hinge-CH2-CH3   [CD3, HER2]");
  EXPECT_EQ(_s(lines[1]), "A-very-long-code-here VL-CL   [HER2]");
  const Json stored = project().at("antibodies").at(0).at("chains");
  EXPECT_EQ(stored[0].at("targets"), Json::parse(R"(["CD3", "HER2"])"));
  EXPECT_EQ(stored[0].at("name"), "Trastuzumab-HC");

  // A stretch the size of a domain that nothing recognises is named in the log.
  fill(1, "L1", "HER2", QString::fromStdString(chains[1].seq + std::string(90, 'W')));
  app->generate();
  ASSERT_TRUE(app->scene);
  lines = log_lines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(_s(lines[2]), "⚠ chain L1: residues 215–304 (90) match no known domain");

  // Removing the last card leaves one empty card numbered "#1".
  while (in().cards().size() > 1) in().remove_card(0);
  in().remove_card(0);
  ASSERT_EQ(in().cards().size(), 1u);
  EXPECT_EQ(_s(in().cards()[0].num->text()), "#1");
  EXPECT_EQ(_s(in().cards()[0].seq->accessibleName()), "Sequence #1");
  EXPECT_EQ(_s(in().cards()[0].code->placeholderText()), CODE_HINT);
}

TEST_F(AppTest, ZoomStopsExactlyAtItsLimitsAndKeepsThePointUnderThePointer) {
  app->load_example();
  QWidget* vp = in().map_view()->viewport();
  QPointF centre(vp->width() / 2.0, vp->height() / 2.0);
  for (int i = 0; i < 17; ++i) wheel(vp, centre, 120);
  EXPECT_LT(app->map_view()->zoom(), ZOOM_MAX);
  wheel(vp, centre, 120);
  EXPECT_EQ(app->map_view()->zoom(), 12.0);
  wheel(vp, centre, 120);
  EXPECT_EQ(app->map_view()->zoom(), 12.0);
  EXPECT_EQ(app->map_view()->pan().x(), 0.0);  // at the centre the pan stays
  EXPECT_EQ(app->map_view()->pan().y(), 0.0);

  mouse(vp, QEvent::MouseButtonDblClick, centre);
  EXPECT_EQ(app->map_view()->zoom(), 1.0);
  for (int i = 0; i < 5; ++i) wheel(vp, centre, -120);
  EXPECT_EQ(app->map_view()->zoom(), 0.5);

  // Off centre: the map point under the pointer stays where it is.
  mouse(vp, QEvent::MouseButtonDblClick, centre);
  QPointF p(100, 80);
  auto map_point = [&](QPointF screen) {  // fitted-drawing point shown at `screen`
    return QPointF(
        (screen.x() - centre.x() - app->map_view()->pan().x()) / app->map_view()->zoom() +
            centre.x(),
        (screen.y() - centre.y() - app->map_view()->pan().y()) / app->map_view()->zoom() +
            centre.y());
  };
  QPointF before = map_point(p);
  wheel(vp, p, 120);
  wheel(vp, p, 120);
  QPointF after = map_point(p);
  EXPECT_NEAR(before.x(), after.x(), 1e-9);
  EXPECT_NEAR(before.y(), after.y(), 1e-9);

  // Dragging pans by the pointer's movement.
  double px = app->map_view()->pan().x(), py = app->map_view()->pan().y();
  mouse(vp, QEvent::MouseButtonPress, {200, 200});
  mouse(vp, QEvent::MouseMove, {230, 190});
  mouse(vp, QEvent::MouseButtonRelease, {230, 190});
  EXPECT_DOUBLE_EQ(app->map_view()->pan().x(), px + 30);
  EXPECT_DOUBLE_EQ(app->map_view()->pan().y(), py - 10);
}

TEST_F(AppTest, WithoutASceneTheMapIgnoresWheelAndDrag) {
  QWidget* vp = in().map_view()->viewport();
  wheel(vp, {100, 100}, 120);
  mouse(vp, QEvent::MouseButtonPress, {100, 100});
  EXPECT_EQ(vp->cursor().shape(), Qt::SizeAllCursor);
  mouse(vp, QEvent::MouseMove, {150, 150});
  mouse(vp, QEvent::MouseButtonRelease, {150, 150});
  EXPECT_EQ(app->map_view()->zoom(), 1.0);
  EXPECT_EQ(app->map_view()->pan().x(), 0.0);
}

TEST_F(AppTest, SequenceSelectionDragsWithinAChainAndCopies) {
  app->load_example();
  QWidget* vp = in().seq_view()->viewport();
  ASSERT_FALSE(in().rows().empty());
  const auto& seqs = *app->scene->sequences;
  int hc_len = int(seqs[0].seq.size());

  // From residue 10 of the heavy chain down into the light chain: to the heavy chain's end.
  mouse(vp, QEvent::MouseButtonPress, residue_at(0, 10));
  mouse(vp, QEvent::MouseMove, residue_at(1, 5));
  EXPECT_EQ(in().sel(), (std::vector<SeqSel>{{0, 10, hc_len}}));
  mouse(vp, QEvent::MouseButtonRelease, residue_at(1, 5));

  // From the light chain up into the heavy chain: to the light chain's start.
  mouse(vp, QEvent::MouseButtonPress, residue_at(1, 20));
  mouse(vp, QEvent::MouseMove, residue_at(0, 30));
  EXPECT_EQ(in().sel(), (std::vector<SeqSel>{{1, 0, 20}}));
  QTest::keyClick(in().seq_view(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(_s(QApplication::clipboard()->text()), seqs[1].seq.substr(0, 20));
  EXPECT_EQ(_s(log_lines().last()), "Copied 20 residues from Trastuzumab-LC (1-20).");

  // A plain click is a caret: Ctrl+C copies and logs nothing.
  mouse(vp, QEvent::MouseButtonPress, residue_at(1, 3));
  int n = int(log_lines().size());
  QTest::keyClick(in().seq_view(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(log_lines().size(), n);
}

TEST_F(AppTest, DomainClicksAndShiftRanges) {
  app->load_example();
  QWidget* vp = in().seq_view()->viewport();
  const auto& seqs = *app->scene->sequences;
  const auto& lc = seqs[1].domains;
  ASSERT_GE(lc.size(), 2u);

  // Double-clicking a residue of the light chain's VL selects the domain.
  mouse(vp, QEvent::MouseButtonDblClick, residue_at(1, 5));
  EXPECT_EQ(in().sel(), (std::vector<SeqSel>{{1, lc[0].start, lc[0].end}}));
  EXPECT_EQ(_s(log_lines().last()),
            "Selected VL of Trastuzumab-LC (1-107, 107 aa) — Ctrl+C to copy.");

  // Shift on a residue of the last domain: the range of domains from the anchor.
  const auto& last = lc.back();
  mouse(vp, QEvent::MouseButtonPress, residue_at(1, last.start + 1), Qt::ShiftModifier);
  ASSERT_EQ(in().sel().size(), lc.size());
  EXPECT_EQ(_s(log_lines().last()), QString("Selected %1 domains, VL-%2 — Ctrl+C to copy.")
                                        .arg(lc.size())
                                        .arg(QString::fromStdString(last.label))
                                        .toStdString());
  QTest::keyClick(in().seq_view(), Qt::Key_C, Qt::ControlModifier);
  std::string expect;
  for (const auto& d : lc) expect += seqs[1].seq.substr(d.start, d.end - d.start);
  EXPECT_EQ(_s(QApplication::clipboard()->text()), expect);
  EXPECT_EQ(_s(log_lines().last()), QString("Copied %1 residues from %2 selections.")
                                        .arg(expect.size())
                                        .arg(lc.size())
                                        .toStdString());

  // Shift on a bar of the other chain: just that domain, and the anchor moves there.
  const SeqBarHit* hc_bar = nullptr;
  for (const auto& b : in().bars())
    if (b.chain == 0) hc_bar = &b;
  ASSERT_TRUE(hc_bar);
  QPointF at = in().seq_view()->mapFromScene(QPointF(hc_bar->x + 1, hc_bar->y + hc_bar->h / 2));
  mouse(vp, QEvent::MouseButtonPress, at, Qt::ShiftModifier);
  EXPECT_EQ(in().sel(), (std::vector<SeqSel>{{0, hc_bar->start, hc_bar->end}}));
}

TEST_F(AppTest, PastedFastaFillsTheCardAndInsertsOnePerRecord) {
  fill(0, "", "", "");
  in().remove_card(1);  // its frame is deleted later: the insertions must not count it
  in().paste_fasta(0, QString::fromUtf8(EXAMPLE_FASTA.data(), int(EXAMPLE_FASTA.size())));
  ASSERT_EQ(in().cards().size(), std::size_t(DEFAULT_CARDS));
  EXPECT_TRUE(in().column_in_order());
  EXPECT_EQ(_s(in().cards()[0].code->text()), "Trastuzumab-HC");
  EXPECT_EQ(_s(in().cards()[1].code->text()), "Trastuzumab-LC");
  EXPECT_EQ(_s(in().cards()[1].targets->text()), "HER2");
  EXPECT_EQ(_s(in().cards()[1].num->text()), "#2");
  EXPECT_TRUE(in().cards()[2].code->text().isEmpty());

  // Through the clipboard path of the box itself.

  QApplication::clipboard()->setText(">X1 | CD3\nEVQLV\n");
  in().cards()[3].seq->paste();
  EXPECT_EQ(_s(in().cards()[3].code->text()), "X1");
  EXPECT_EQ(_s(in().cards()[3].targets->text()), "CD3");
  EXPECT_EQ(_s(in().cards()[3].seq->toPlainText()), "EVQLV");

  // Text longer than a chain of a construct is refused before the box takes it.
  const std::string huge(MAX_CHAIN_RESIDUES + 1, 'Q');
  const std::pair<std::string, std::string> refused[] = {
      {huge, "The pasted text holds 100,001 residues; a chain of a construct has at most 100,000."},
      {">Huge\n" + huge, "Could not paste the FASTA text:\nchain 'Huge' is too long: a chain of a "
                         "construct has at most 100,000 residues."},
  };
  for (const auto& [text, warning] : refused) {
    SCOPED_TRACE(warning);
    dialogs->warnings.clear();
    QApplication::clipboard()->setText(QString::fromStdString(text));
    in().cards()[2].seq->paste();
    EXPECT_TRUE(in().cards()[2].seq->toPlainText().isEmpty());
    EXPECT_TRUE(in().cards()[2].code->text().isEmpty());
    EXPECT_EQ(_s(dialogs->warnings.join("|")), warning);
  }
  // As long as it may be, it is taken.
  QApplication::clipboard()->setText(QString::fromStdString(huge.substr(1)));
  in().cards()[2].seq->paste();
  EXPECT_EQ(in().cards()[2].seq->toPlainText().size(), qsizetype(MAX_CHAIN_RESIDUES));
}

// Long sequences go into their boxes a few at a time between events, so that the window keeps
// answering; what the cards hold is the whole text from the start.
TEST_F(AppTest, LongSequencesFillTheirBoxesBetweenEvents) {
  const std::vector<ChainRecord> example = parse_fasta_text(EXAMPLE_FASTA);
  std::string fasta;
  std::vector<std::string> seqs;
  for (int i = 0; i < 3; ++i) {
    std::string seq;
    while (seq.size() < 30000) seq += example[std::size_t(i % 2)].seq;
    seqs.push_back(seq);
    fasta += ">L" + std::to_string(i) + " | HER2\n" + seq + "\n";
  }
  const auto box_texts = [&] {
    std::vector<std::string> out;
    for (const Card& c : in().cards()) out.push_back(_s(c.seq->toPlainText()));
    return out;
  };
  const auto cards_hold = [&] {
    std::vector<std::string> out;
    for (const ChainRecord& c : app->cards_pane()->raw()) out.push_back(c.seq);
    return out;
  };
  CardsPane& pane = *app->cards_pane();
  const auto paste = [&] {
    pane.set_chains({});  // one empty card, which the records fill and follow
    in().paste_fasta(0, QString::fromStdString(fasta));
  };
  paste();
  EXPECT_TRUE(pane.filling());
  EXPECT_EQ(cards_hold(), seqs);
  // The user reaching a waiting box (here the last) finds its text in it at once.
  QFocusEvent focus(QEvent::FocusIn);
  QApplication::sendEvent(in().cards()[2].seq, &focus);
  EXPECT_EQ(_s(in().cards()[2].seq->toPlainText()), seqs[2]);
  for (int i = 0; i < 10000 && pane.filling(); ++i) QApplication::processEvents();
  EXPECT_FALSE(pane.filling());
  EXPECT_EQ(box_texts(), seqs);

  // Generate draws what the cards hold, waiting boxes included.
  paste();
  ASSERT_TRUE(pane.filling());
  app->generate();
  app->wait_for_map();
  ASSERT_TRUE(app->scene && app->scene->sequences);
  std::vector<std::string> drawn;
  for (const SequenceEntry& e : *app->scene->sequences) drawn.push_back(e.seq);
  EXPECT_EQ(drawn, seqs);

  // New cards replace waiting ones: nothing of the old text comes back later.
  paste();
  pane.set_chains({ChainRecord{"S", "EVQLV", {}, "", ""}});
  for (int i = 0; i < 10000 && pane.filling(); ++i) QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(box_texts(), std::vector<std::string>{"EVQLV"});
}

TEST_F(AppTest, OpenFastaMakesANewAntibodyThatUndoTakesBack) {
  std::string path = dir / "two.fasta";
  std::ofstream(path) << EXAMPLE_FASTA;
  dialogs->expect_open_file("Open FASTA", QString::fromStdString(path));
  app->open_fasta();
  ASSERT_TRUE(app->scene);
  EXPECT_EQ(project().at("antibodies").size(), 2u);
  in().undo();
  EXPECT_EQ(project().at("antibodies").size(), 1u);
  EXPECT_EQ(_s(log_lines().last()), "Undone: Open FASTA.");

  // Input that is no construct's chains is refused with a message and changes nothing.
  std::string many = dir / "many.fasta", none = dir / "none.fasta";
  {
    std::ofstream out(many);
    for (int i = 0; i < MAX_FASTA_RECORDS + 1; ++i) out << ">c" << i << "\nQVQ\n";
    std::ofstream(none) << "";
  }
  EXPECT_FALSE(app->open_fasta_file(QString::fromStdString(many)));
  EXPECT_FALSE(app->open_fasta_file(QString::fromStdString(none)));
  EXPECT_FALSE(app->open_fasta_file(QString::fromStdString(dir / "missing.fasta")));
  ASSERT_EQ(dialogs->warnings.size(), 3);
  EXPECT_EQ(_s(dialogs->warnings[0]),
            "The FASTA text holds 65 records; one antibody takes at most 64 chains.");
  EXPECT_TRUE(dialogs->warnings[1].startsWith("No FASTA records found in "));
  EXPECT_TRUE(dialogs->warnings[2].startsWith("Could not read "));
  EXPECT_EQ(project().at("antibodies").size(), 1u);
}

TEST_F(AppTest, OpenFastaShowsWhatItOpenedAtOnce) {
  struct Case {
    const char* file;
    std::string text;
    std::string warning;  // its start; none for a file that draws
  };
  const Case cases[] = {
      {"untargeted.fasta", ">H1\n" + HC_SEQ + "\n", "Target not entered for: "},
      {"light.fasta", ">L1 | HER2\n" + LC_SEQ + "\n", "Could not assemble map:\n"},
      {"both.fasta", std::string(EXAMPLE_FASTA), ""},
  };
  app->load_example();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(app->scene);  // the map of the antibody open before
    const std::string path = dir / c.file;
    std::ofstream(path) << c.text;
    dialogs->warnings.clear();
    ASSERT_TRUE(app->open_fasta_file(QString::fromStdString(path)));
    const std::string aid = *app->active_ab_id;
    // History has the new antibody selected at once, and it holds the chains opened.
    EXPECT_EQ(in().tree()->selectionModel()->selectedRows(), QModelIndexList{in().row_of(aid)});
    const auto stored = app->store.antibody(*app->active_project_id, aid)->chains;
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored[0].seq, parse_fasta_text(c.text)[0].seq);
    if (c.warning.empty()) {
      EXPECT_TRUE(dialogs->warnings.isEmpty());
      ASSERT_TRUE(app->scene);
      EXPECT_FALSE(in().rows().empty());
      continue;
    }
    ASSERT_EQ(dialogs->warnings.size(), 1);
    EXPECT_TRUE(dialogs->warnings[0].startsWith(QString::fromStdString(c.warning)))
        << _s(dialogs->warnings[0]);
    EXPECT_FALSE(app->scene);  // the old map went
    EXPECT_TRUE(in().rows().empty());
    app->load_example();
  }
}

TEST_F(AppTest, OpenFastaRefusesBinaryAndNucleotideFilesAndMakesNoAntibody) {
  struct Case {
    const char* file;
    std::string bytes;
    std::string reason;
  };
  std::string random;
  for (int i = 0; i < 4096; ++i) random.push_back(static_cast<char>((i * 7919 + 5) % 256));
  const Case cases[] = {
      {"random.bin", random, "not FASTA text: it holds binary data (byte 0x05 at position 1)."},
      {"gene.fasta", ">gene\nATGGCGTTAGCC\nAGTACGATCN\n",
       "not a protein sequence: chain 'gene' holds only nucleotides (A, C, G, T, U, N)."},
      {"long.fasta", ">L\nDIQ\n>Huge\n" + std::string(MAX_CHAIN_RESIDUES + 1, 'Q') + "\n",
       "chain 'Huge' is too long: a chain of a construct has at most 100,000 residues."},
  };
  const Json before = history();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir / c.file;
    std::ofstream(path, std::ios::binary) << c.bytes;
    dialogs->warnings.clear();
    EXPECT_FALSE(app->open_fasta_file(QString::fromStdString(path)));
    ASSERT_EQ(dialogs->warnings.size(), 1);
    const std::string said = _s(dialogs->warnings[0]);
    EXPECT_EQ(said.rfind("Could not open " + path + ":\n" + c.reason, 0), 0u) << said;
  }
  EXPECT_EQ(history(), before);
  EXPECT_EQ(project().at("antibodies").size(), 1u);
}

TEST_F(AppTest, UndoAndRedoOfLoadExampleKeepIdAndPlace) {
  fill(0, "Mine", "", "QVQ");
  std::string first = *app->active_ab_id;
  app->load_example();
  std::string example = *app->active_ab_id;
  Json after = project().at("antibodies");
  ASSERT_EQ(after.size(), 2u);

  in().undo();
  EXPECT_EQ(_s(log_lines().last()), "Undone: Load example.");
  EXPECT_EQ(project().at("antibodies").size(), 1u);
  EXPECT_EQ(history().at("projects")[0].at("antibodies").size(), 1u);  // on disk too
  EXPECT_EQ(*app->active_ab_id, first);
  EXPECT_EQ(_s(in().cards()[0].code->text()), "Mine");
  EXPECT_TRUE(in().redo_btn()->isEnabled());
  EXPECT_FALSE(in().undo_btn()->isEnabled());

  in().redo();
  EXPECT_EQ(_s(log_lines().last()), "Redone: Load example.");
  ASSERT_EQ(project().at("antibodies").size(), 2u);
  EXPECT_EQ(id_of(project().at("antibodies")[1]), example);
  EXPECT_EQ(*app->active_ab_id, example);
  ASSERT_TRUE(app->scene);

  // A new action empties the redo stack.
  in().undo();
  app->load_example();
  EXPECT_FALSE(in().redo_btn()->isEnabled());
}

TEST_F(AppTest, UndoReopensThePointsAntibodyWithItsOwnPayloads) {
  std::string pid = *app->active_project_id;
  const std::vector<AdcGroup> adc = {{"MMAE", "vc", 4, {}, std::nullopt, std::nullopt}};
  AntibodyFields f;
  f.name = "Conjugate";
  f.adc = adc;
  f.adc_method = "Lysine";
  std::string aid = app->store.add_antibody(pid, f)->id;
  in().activate(pid, aid);
  EXPECT_EQ(in().adc_groups(), adc);
  fill(0, "Mine", "", "QVQ");
  app->load_example();  // the point: this antibody, its cards
  EXPECT_TRUE(in().adc_groups().empty());
  const std::string other = app->store.add_project("Other").id;
  const std::string there = app->store.add_antibody(other, {})->id;
  in().activate(other, there);
  in().undo();
  EXPECT_EQ(*app->active_project_id, pid);
  EXPECT_EQ(*app->active_ab_id, aid);
  EXPECT_EQ(in().adc_groups(), adc);
  EXPECT_EQ(_s(in().cards()[0].code->text()), "Mine");
}

TEST_F(AppTest, UndoKeepsTenPointsAndSaysWhenEmpty) {
  const QString question = "Reset all inputs?\n\nThis clears every sequence you've entered and "
                           "starts over with 4 empty chains; ↶ Undo brings them back.";
  // Resetting cards that are empty already changes nothing, so it takes no point.
  dialogs->expect_yes_no(question, true);
  in().reset_cards();
  EXPECT_EQ(in().undo_depth(), 0u);
  for (int i = 0; i < 11; ++i) {
    fill(0, QString("C%1").arg(i), "", "");
    dialogs->expect_yes_no(question, true);
    in().reset_cards();
  }
  EXPECT_EQ(_s(log_lines().last()), "Inputs reset — 4 empty chains.");
  EXPECT_EQ(in().undo_depth(), std::size_t(UNDO_DEPTH));
  for (int i = 0; i < 10; ++i) in().undo();
  EXPECT_EQ(_s(in().cards()[0].code->text()), "C1");  // the first point was dropped
  in().undo();
  EXPECT_EQ(_s(log_lines().last()), "Nothing to undo.");
  // Ctrl+Shift+Z and Ctrl+Y both redo.
  QTest::keyClick(root.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(_s(log_lines().last()), "Redone: Reset inputs.");
  QTest::keyClick(root.get(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(_s(log_lines().last()), "Redone: Reset inputs.");
  EXPECT_EQ(in().undo_depth(), 2u);
  // A point taken while every card was empty gives four empty cards and no map back.
  dialogs->expect_yes_no(question, true);
  in().reset_cards();
  app->load_example();
  in().undo();
  EXPECT_EQ(in().cards().size(), std::size_t(DEFAULT_CARDS));
  EXPECT_EQ(_s(in().cards()[0].code->text()), "");
  EXPECT_FALSE(app->scene);
}

TEST_F(AppTest, ResetAnsweredNoChangesNothing) {
  fill(0, "Keep", "", "QVQ");
  dialogs->expect_yes_no("Reset all inputs?\n\nThis clears every sequence you've entered and "
                         "starts over with 4 empty chains; ↶ Undo brings them back.",
                         false);
  in().reset_cards();
  EXPECT_EQ(_s(in().cards()[0].code->text()), "Keep");
  EXPECT_EQ(in().undo_depth(), 0u);
}

TEST_F(AppTest, ThemeSwitchKeepsTheWindowAndUndo) {
  app->load_example();
  fill(2 - 1, "Trastuzumab-LC", "HER2, CD3", in().cards()[1].seq->toPlainText());
  in().add_card();  // an empty card stays on screen too: nothing is rebuilt
  for (int i = 0; i < 12; ++i) in().add_card();
  QApplication::processEvents();
  QScrollBar* column = in().cards_area()->verticalScrollBar();
  ASSERT_GT(column->maximum(), 0);
  column->setValue(column->maximum() / 2);
  int scrolled = column->value();
  std::string ab = *app->active_ab_id;
  QWidget* tree = in().tree();
  QFrame* card = in().cards()[1].frame;
  const Scene* map = &*app->scene;
  app->switch_theme(app->theme_name());  // the current palette: nothing happens
  EXPECT_EQ(in().undo_depth(), 1u);
  for (const char* name : {"graphite", "neutral-blue"}) {
    SCOPED_TRACE(name);
    app->switch_theme(name);
    EXPECT_EQ(app->theme_name(), name);
    EXPECT_EQ(state().at("theme"), name);
    EXPECT_EQ(in().undo_depth(), 1u);  // a colour change loses no work
    EXPECT_TRUE(in().undo_btn()->isEnabled());
    EXPECT_EQ(*app->active_ab_id, ab);
    EXPECT_EQ(in().tree(), tree);  // the same widgets
    EXPECT_EQ(in().cards()[1].frame, card);
    ASSERT_EQ(in().cards().size(), 15u);
    EXPECT_EQ(_s(in().cards()[1].targets->text()), "HER2, CD3");
    ASSERT_TRUE(app->scene);
    EXPECT_EQ(&*app->scene, map);
    EXPECT_EQ(column->value(), scrolled);
    EXPECT_EQ(in().tree()->selectionModel()->selectedRows(), QModelIndexList{in().row_of(ab)});
  }
  // The sheets of their own follow the palette: the log box's background is graphite's now.
  app->switch_theme("graphite");
  QWidget* log = nullptr;
  for (auto* w : root->findChildren<QPlainTextEdit*>())
    if (w->accessibleName() == "Status log") log = w;
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->styleSheet().contains(theme::PALETTES.at("graphite").at("log_bg")));
  // Undo still puts back what the example replaced.
  in().undo();
  EXPECT_EQ(_s(log_lines().last()), "Undone: Load example.");
  // The chrome went dark; the canvases stay white.
  EXPECT_EQ(in().map_view()->backgroundBrush().color(), QColor("#ffffff"));
  EXPECT_EQ(in().seq_view()->backgroundBrush().color(), QColor("#ffffff"));
}

TEST_F(AppTest, EveryControlHasAnAccessibleName) {
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(root.get())) continue;
    EXPECT_FALSE(b->accessibleName().isEmpty()) << _s(b->text());
  }
  for (QAbstractScrollArea* w : root->findChildren<QAbstractScrollArea*>()) {
    if (w->isVisibleTo(root.get()) && !qobject_cast<QAbstractScrollArea*>(w->parentWidget())) {
      EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
    }
  }
  const Card& c = in().cards()[2];
  EXPECT_EQ(_s(c.code->accessibleName()), "Code #3");
  EXPECT_EQ(_s(c.chain_name->accessibleName()), "Name #3");
  EXPECT_EQ(_s(c.plasmid->accessibleName()), "Plasmid #3");
  EXPECT_EQ(_s(c.targets->accessibleName()), "Targets #3");
  EXPECT_EQ(_s(c.seq->accessibleName()), "Sequence #3");
}

TEST_F(AppTest, TabFollowsTheCardLayout) {
  QApplication::setActiveWindow(root.get());
  const Card& c = in().cards()[0];
  c.code->setFocus();
  std::vector<QWidget*> expect = {c.chain_name, c.plasmid, c.targets, c.seq, in().cards()[1].code};
  for (QWidget* w : expect) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w) << _s(w->accessibleName());
  }
}

TEST_F(AppTest, ClosingStoresCardsAndTheCollapsedProjectsThatStillExist) {
  dialogs->expect_text("New project", "Project name", "Second");
  in().new_project();
  std::string second = *app->active_project_id;
  std::string first = id_of(project(0));
  fill(0, "Typed", "", "");  // never generated
  in().tree()->setExpanded(in().row_of(first), false);
  in().tree()->setExpanded(in().row_of(second), false);
  dialogs->expect_yes_no("Delete project 'Second'?", true);
  in().remove({RowKind::project, second, ""});
  // The fallback opened the first project's antibody; type into it and close.
  fill(0, "Typed", "", "");
  root->close();
  EXPECT_EQ(state().at("collapsed_projects"), Json::array({first}));
  EXPECT_EQ(history().at("projects")[0].at("antibodies")[0].at("chains")[0].at("name"), "Typed");

  start();  // collapsed after a restart
  EXPECT_FALSE(in().tree()->isExpanded(in().row_of(first)));
  EXPECT_EQ(_s(in().cards()[0].code->text()), "Typed");
}

TEST_F(AppTest, HistoryCommandsAndTheirLogLines) {
  std::string p1 = *app->active_project_id;
  // New project: the automatic name fills the gap.
  app->store.update_project(p1, std::string("Project 1"));
  app->store.add_project("Project 3");
  dialogs->expect_text("New project", "Project name", "");
  in().new_project();
  std::string p2 = *app->active_project_id;
  EXPECT_EQ(_s(log_lines().last()),
            "Project 'Project 2' created — press ＋ Antibody to add a map.");
  EXPECT_FALSE(app->active_ab_id);

  dialogs->expect_text("New antibody", "Antibody name", "");
  in().new_antibody();
  EXPECT_EQ(_s(log_lines().last()),
            "Added Antibody 1 — enter sequences and click 'Generate map ▶'.");
  std::string a = *app->active_ab_id;

  // Generating renames an automatic name after the first chain's code.
  fill(0, "C0001", "HER2", HC);
  fill(1, "C0002", "HER2", LC_SEQ.c_str());
  app->generate();
  EXPECT_EQ(app->store.antibody(p2, a)->name, "C0001");

  dialogs->expect_text("Rename antibody", "Antibody name", "Renamed");
  in().rename({RowKind::antibody, p2, a});
  EXPECT_EQ(history().at("projects")[2].at("antibodies")[0].at("name"), "Renamed");
  dialogs->expect_text("Rename antibody", "Antibody name", "");  // empty: no change
  in().rename({RowKind::antibody, p2, a});
  EXPECT_EQ(app->store.antibody(p2, a)->name, "Renamed");

  in().duplicate({RowKind::antibody, p2, a});
  ASSERT_EQ(app->store.project(p2)->antibodies.size(), 2u);
  std::string copy = *app->active_ab_id;
  EXPECT_NE(copy, a);

  in().move(p2, copy, p1);
  EXPECT_EQ(_s(log_lines().last()), "Moved to 'Project 1'.");
  EXPECT_EQ(*app->active_project_id, p1);
  EXPECT_EQ(state().at("active_antibody"), copy);

  // "Add layout" asks for the sheet's name, proposing the one it gets when left empty;
  // Cancel adds nothing.
  dialogs->expect_text("New layout", "Layout name", std::nullopt);
  in().add_layout(p2);
  EXPECT_FALSE(app->active_layout_id);
  EXPECT_EQ(app->store.project(p2)->layouts.size(), 0u);
  dialogs->expect_text("New layout", "Layout name", "");
  in().add_layout(p2);
  EXPECT_EQ(dialogs->proposed.mid(dialogs->proposed.size() - 2),
            (QStringList{"Layout 1", "Layout 1"}));
  ASSERT_TRUE(app->active_layout_id);
  EXPECT_EQ(_s(log_lines().last()), "Layout 'Layout 1' — 2×3, 0 of 6 cells filled.");
  EXPECT_EQ(state().at("active_antibody"), copy);  // a layout is never the last active item
  std::string lid = *app->active_layout_id;
  EXPECT_EQ(in().text_of(lid), "Layout 1   ·  2×3  (0)");
  dialogs->expect_yes_no("Delete layout 'Layout 1'?\n\nThe antibodies on it are not affected — "
                         "only the sheet is removed.",
                         true);
  in().remove({RowKind::layout, p2, lid});
  EXPECT_FALSE(app->active_layout_id);

  dialogs->expect_yes_no("Delete antibody 'Renamed'?\n\nIts inputs go with it; ↶ Undo brings them back.",
                         false);
  in().remove({RowKind::antibody, p2, a});
  EXPECT_TRUE(app->store.antibody(p2, a));
  dialogs->expect_yes_no("Delete antibody 'Renamed'?\n\nIts inputs go with it; ↶ Undo brings them back.",
                         true);
  in().remove({RowKind::antibody, p2, a});
  EXPECT_FALSE(app->store.antibody(p2, a));
  // Its project has none left: the project opens.
  EXPECT_EQ(*app->active_project_id, p2);
  EXPECT_EQ(_s(log_lines().last()), "Project 'Project 2' — press ＋ Antibody to add a map.");

  dialogs->expect_yes_no("Delete project 'Project 2'?", true);
  in().remove({RowKind::project, p2, ""});
  dialogs->expect_yes_no("Delete project 'Project 3'?", true);
  in().remove({RowKind::project, id_of(project(1)), ""});
  dialogs->expect_yes_no("Delete project 'Project 1'?\n\nIt contains 2 antibodies, which go with "
                         "it; ↶ Undo brings them back.",
                         true);
  in().remove({RowKind::project, p1, ""});
  // The last project gone: the starter project, opened.
  ASSERT_EQ(app->store.projects().size(), 1u);
  EXPECT_EQ(project().at("name"), "New project");
  EXPECT_EQ(project().at("antibodies")[0].at("name"), "Antibody 1");
  EXPECT_EQ(*app->active_ab_id, id_of(project().at("antibodies")[0]));
}

TEST_F(AppTest, RenameAndDuplicateEveryKindOfRow) {
  std::string pid = *app->active_project_id;
  dialogs->expect_text("New layout", "Layout name", "");
  in().add_layout(pid);
  std::string lid = *app->active_layout_id;
  std::string aid = id_of(project().at("antibodies")[0]);
  struct Case {
    TreeNode node;
    const char* title;
    const char* label;
    const char* kind;  // the records the copy lands in
  };
  const Case cases[] = {
      {{RowKind::project, pid, ""}, "Rename project", "Project name", "project"},
      {{RowKind::antibody, pid, aid}, "Rename antibody", "Antibody name", "antibodies"},
      {{RowKind::layout, pid, lid}, "Rename layout", "Layout name", "layouts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    dialogs->expect_text(c.title, c.label, "  Named  ");
    in().rename(c.node);
    const std::string& name = c.node.kind == RowKind::project    ? app->store.project(pid)->name
                              : c.node.kind == RowKind::antibody ? app->store.antibody(pid, aid)->name
                                                                 : app->store.layout(pid, lid)->name;
    EXPECT_EQ(name, "Named");
  }
  EXPECT_EQ(history().at("projects")[0].at("name"), "Named");
  EXPECT_EQ(in().text_of(lid), "Named   ·  2×3  (0)");

  in().duplicate({RowKind::layout, pid, lid});
  EXPECT_EQ(app->store.project(pid)->layouts.size(), 2u);
  EXPECT_NE(*app->active_layout_id, lid);  // the copy is open
  in().duplicate({RowKind::project, pid, ""});
  ASSERT_EQ(app->store.projects().size(), 2u);
  EXPECT_EQ(*app->active_project_id, id_of(project(1)));
  EXPECT_EQ(*app->active_ab_id, id_of(project(1).at("antibodies")[0]));
  EXPECT_FALSE(app->active_layout_id);
  // Opening an antibody without chains: one empty card and the log line for empty antibodies.
  EXPECT_EQ(in().cards().size(), 1u);
  EXPECT_EQ(_s(log_lines().last()), "[Named] empty — enter sequences and click 'Generate map ▶'.");
}

TEST_F(AppTest, AFailedSaveIsLoggedAndLosesNothingOnScreen) {
  std::string pid = *app->active_project_id, aid = *app->active_ab_id;
  app->store.save_hook = [](SaveStep step, const std::filesystem::path&) {
    if (step == SaveStep::replace) throw FileError("history.json", "No space left on device");
  };
  dialogs->expect_text("Rename antibody", "Antibody name", "Kept");
  in().rename({RowKind::antibody, pid, aid});
  EXPECT_EQ(_s(log_lines().last()), "[history] save failed: history.json: No space left on device");
  EXPECT_EQ(app->store.antibody(pid, aid)->name, "Kept");  // in memory, and on screen
  EXPECT_EQ(in().text_of(aid), "Kept");
  app->store.save_hook = {};
  fill(0, "C1", "", "");
  root->close();  // closing captures and saves
  EXPECT_EQ(history().at("projects")[0].at("antibodies")[0].at("name"), "Kept");
}

TEST_F(AppTest, LayoutsOverTheMapAndTheirFolder) {
  app->load_example();
  std::string pid = *app->active_project_id, ab = *app->active_ab_id;
  dialogs->expect_text("New layout", "Layout name", "");
  in().add_layout(pid);
  std::string lid = *app->active_layout_id;
  EXPECT_EQ(*app->active_ab_id, ab);  // still loaded underneath
  // Deleting the sheet on show returns to the map of the antibody under it.
  dialogs->expect_yes_no("Delete layout 'Layout 1'?\n\nThe antibodies on it are not affected — "
                         "only the sheet is removed.",
                         true);
  in().remove({RowKind::layout, pid, lid});
  EXPECT_FALSE(app->active_layout_id);
  EXPECT_EQ(*app->active_ab_id, ab);
  EXPECT_TRUE(app->scene);
  // "＋ Antibody" while a sheet is shown leaves the sheet for the new antibody's empty cards.
  dialogs->expect_text("New layout", "Layout name", " Sheet B ");
  in().add_layout(pid);
  EXPECT_EQ(app->store.layout(pid, *app->active_layout_id)->name, "Sheet B");
  dialogs->expect_text("New antibody", "Antibody name", "");
  in().new_antibody();
  EXPECT_FALSE(app->active_layout_id);
  EXPECT_EQ(in().cards().size(), std::size_t(DEFAULT_CARDS));
  // A collapsed layout group stays collapsed while running, and opens again after a restart.
  QModelIndex group = in().layout_group();
  ASSERT_TRUE(group.isValid());
  in().tree()->setExpanded(group, false);
  dialogs->expect_text("Rename project", "Project name", "Edited");
  in().rename({RowKind::project, pid, ""});  // an edit of the history
  EXPECT_FALSE(in().tree()->isExpanded(in().layout_group()));
  root->close();
  start();
  EXPECT_TRUE(in().tree()->isExpanded(in().layout_group()));
}

TEST_F(AppTest, TheHistoryFilterFindsNamesCodesAndTargetsAndKeepsTheFolders) {
  app->load_example();
  const std::string p1 = *app->active_project_id, example = *app->active_ab_id;
  const std::string p2 = app->store.add_project("Second").id;
  AntibodyFields f;
  f.name = "Blinatumomab conjugate with a name too long for the pane";
  f.chains = std::vector<ChainRecord>{{.name = "C0042", .seq = "QVQ", .targets = {"CD19", "CD3"}}};
  f.adc = std::vector<AdcGroup>{{"MMAE", "", 4, {}, std::nullopt, std::nullopt}};
  const std::string conj = app->store.add_antibody(p2, f)->id;
  dialogs->expect_text("Rename project", "Project name", "First");  // any edit shows the rows
  in().rename({RowKind::project, p1, ""});
  // The ADC is marked; every row's whole text is its tooltip.
  EXPECT_EQ(in().text_of(conj), "🧪 " + f.name.value() + "   ·  CD19, CD3");
  EXPECT_EQ(in().row_of(conj).data(Qt::ToolTipRole).toString().toStdString(), in().text_of(conj));
  in().tree()->setExpanded(in().row_of(p1), false);  // the first project folded

  // Ctrl+F puts the cursor in the filter.
  root->activateWindow();
  QApplication::setActiveWindow(root.get());
  QTest::keyClick(root.get(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(in().filter()->hasFocus());
  struct Case {
    const char* filter;
    std::vector<std::string> shown;  // the ids of the rows left
  };
  const Case cases[] = {
      {"c0042", {p2, conj}},                    // a chain code
      {"cd19", {p2, conj}},                     // a target
      {"trastuzumab-hc", {p1, example}},        // a name, opened although folded
      {"HER2", {p1, example}},                  // the example's target
      {"second", {p2, conj}},                   // a project's name keeps its rows
      {"nowhere", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    in().filter()->setText(c.filter);
    std::vector<std::string> shown;
    for (const QModelIndex& i : in().tree_rows()) {
      auto n = *in().model()->node(i);
      shown.push_back(n.id.empty() ? n.pid : n.id);
      if (n.kind == RowKind::project) EXPECT_TRUE(in().tree()->isExpanded(i));
    }
    EXPECT_EQ(shown, c.shown);
  }
  // The open antibody's row is selected whenever it shows, and a click on a found row opens it.
  in().filter()->setText("trastuzumab");
  EXPECT_EQ(in().tree()->selectionModel()->selectedRows(), QModelIndexList{in().row_of(example)});
  in().filter()->setText("c0042");
  EXPECT_TRUE(in().tree()->selectionModel()->selectedRows().isEmpty());
  in().tree()->selectionModel()->select(in().row_of(conj), QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
  EXPECT_EQ(*app->active_ab_id, conj);

  // Escape clears the filter: every row is back, the folded project folded again.
  in().filter()->setFocus();
  QTest::keyClick(in().filter(), Qt::Key_Escape);
  EXPECT_EQ(in().filter()->text(), "");
  EXPECT_EQ(in().tree_rows().size(), 5u);  // two projects and their three antibodies
  EXPECT_FALSE(in().tree()->isExpanded(in().row_of(p1)));
  EXPECT_TRUE(in().tree()->isExpanded(in().row_of(p2)));
  EXPECT_EQ(in().tree()->selectionModel()->selectedRows(), QModelIndexList{in().row_of(conj)});
  // What a command opens is seen: a new antibody the filter would hide clears it.
  in().filter()->setText("c0042");
  dialogs->expect_text("New antibody", "Antibody name", "Fresh");
  in().new_antibody();
  EXPECT_EQ(in().filter()->text(), "");
  EXPECT_EQ(in().tree()->selectionModel()->selectedRows(),
            QModelIndexList{in().row_of(*app->active_ab_id)});
  root->close();
  EXPECT_EQ(state().at("collapsed_projects"), Json::array({p1}));
}

TEST_F(AppTest, TreeKeysActOnTheFirstSelectedRow) {
  app->load_example();
  std::string pid = *app->active_project_id;
  QWidget* tree = in().tree();
  tree->setFocus();
  dialogs->expect_text("Rename antibody", "Antibody name", "Keyed");
  QTest::keyClick(tree, Qt::Key_F2);
  EXPECT_EQ(app->store.antibody(pid, *app->active_ab_id)->name, "Keyed");
  QTest::keyClick(in().tree(), Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(app->store.project(pid)->antibodies.size(), 3u);
  // Ctrl+D opened the copy; Delete acts on it.
  dialogs->expect_yes_no("Delete antibody 'Keyed copy'?\n\nIts inputs go with it; ↶ Undo brings them back.",
                         true);
  QTest::keyClick(in().tree(), Qt::Key_Delete);
  EXPECT_EQ(app->store.project(pid)->antibodies.size(), 2u);
}

TEST_F(AppTest, ContextMenusFollowTheRowAndTheSelection) {
  app->load_example();
  std::string pid = *app->active_project_id;
  std::string first = id_of(project().at("antibodies")[0]);
  dialogs->expect_text("New layout", "Layout name", "");
  in().add_layout(pid);
  auto texts = [](QMenu* m) {
    QStringList out;
    for (QAction* a : m->actions())
      out << (a->isSeparator()
                  ? "-"
                  : a->text() + (a->shortcut().isEmpty() ? "" : "\t" + a->shortcut().toString()));
    return out.join("|").toStdString();
  };
  // Right-clicking an unselected antibody opens it and shows the antibody menu.
  auto menu = in().menu(in().row_of(first));
  ASSERT_TRUE(menu);
  EXPECT_EQ(*app->active_ab_id, first);
  EXPECT_FALSE(app->active_layout_id);
  EXPECT_EQ(texts(menu.get()), "Rename\tF2|Duplicate\tCtrl+D|Save map…|-|Delete antibody\tDel");
  menu = in().menu(in().row_of(pid));
  EXPECT_EQ(texts(menu.get()), "Rename\tF2|Add antibody|Add layout|Duplicate\tCtrl+D|Save maps…|-|"
                               "Delete project\tDel");
  // The "📐 Layouts" group row has no menu.
  QModelIndex group = in().layout_group();
  ASSERT_TRUE(group.isValid());
  EXPECT_EQ(group.data().toString().toStdString(), "📐 Layouts");
  EXPECT_FALSE(in().menu(group));
  // Several rows selected: only "Save selected maps…".
  QItemSelectionModel* sel = in().tree()->selectionModel();
  sel->clearSelection();
  for (const QModelIndex& i : in().tree_rows())
    if (in().model()->node(i)->kind == RowKind::antibody)
      sel->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ASSERT_EQ(sel->selectedRows().size(), 2);
  menu = in().menu(sel->selectedRows().back());
  EXPECT_EQ(texts(menu.get()), "Save selected maps…");
}

TEST_F(AppTest, ADroppedFastaFileBecomesANewAntibody) {
  std::string path = dir / "drop.fa";
  std::ofstream(path) << ">D1 | CD3\n" << HC_SEQ << "\n>D2 | CD3\n" << LC_SEQ << "\n";
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  QWidget* target = in().cards()[0].seq->viewport();
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  QApplication::processEvents();
  ASSERT_EQ(project().at("antibodies").size(), 2u);
  EXPECT_EQ(project().at("antibodies")[1].at("name"), "D1");
  EXPECT_TRUE(in().cards()[0].seq->toPlainText().startsWith("EVQ"));  // not the file's path

  // On a card's entry the same, not the path as text.
  QLineEdit* entry = in().cards()[1].targets;
  QDragEnterEvent enter2(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(entry, &enter2);
  QDropEvent drop2(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(entry, &drop2);
  QApplication::processEvents();
  EXPECT_EQ(project().at("antibodies").size(), 3u);
  EXPECT_EQ(_s(in().cards()[1].targets->text()), "CD3");
}

TEST_F(AppTest, StartUpOpensTheLastItemOrTheBestFallback) {
  app->load_example();
  std::string pid = *app->active_project_id;
  std::string example = *app->active_ab_id;
  std::string first = id_of(project().at("antibodies")[0]);
  root->close();

  start();
  EXPECT_EQ(*app->active_ab_id, example);
  EXPECT_TRUE(app->scene);

  // The last antibody no longer exists but its project does: the project's first antibody.
  write_last_active(pid, std::string("a-gone"));
  start();
  EXPECT_EQ(*app->active_ab_id, first);

  // Nothing stored: the antibody changed last.
  write_last_active(std::nullopt, std::nullopt);
  app->store.update_antibody(pid, example, AntibodyFields{});
  app->store.save();
  start();
  EXPECT_EQ(*app->active_ab_id, example);
}

// Opening what is stored draws it and stores nothing: no "changed" stamp, no rewrite of the
// history or the state; an edit on screen is still stored on the way out.
TEST_F(AppTest, ReopeningAnAntibodyRewritesNothing) {
  app->load_example();
  root->close();
  const std::string saved = _read(dir.path / "history.json");
  const std::string state_saved = _read(dir.path / "state.json");
  for (int i = 0; i < 2; ++i) {
    start();
    ASSERT_TRUE(app->scene);
    root->close();
    EXPECT_EQ(_read(dir.path / "history.json"), saved) << "start " << i;
    EXPECT_EQ(_read(dir.path / "state.json"), state_saved) << "start " << i;
  }
  start();
  in().cards()[0].targets->setText("CD19");
  root->close();
  EXPECT_NE(history().dump().find("CD19"), std::string::npos);
}

// Opening another antibody fills the cards already there: each shows only that antibody's
// values, and undo in a card never brings back what the other antibody held.
TEST_F(AppTest, OpeningAnotherAntibodyShowsOnlyItsChains) {
  const std::string pid = *app->active_project_id;
  AntibodyFields three, one;
  three.chains = std::vector<ChainRecord>{
      {.name = "H1", .seq = "EVQLV", .targets = {"HER2"}, .chain_name = "Heavy", .plasmid = "PL1"},
      {.name = "L1", .seq = "DIQMT"},
      {.name = "H2", .seq = "QVQLQ", .targets = {"CD3", "EGFR"}}};
  one.chains = std::vector<ChainRecord>{{.name = "K1", .seq = "EIVLT"}};
  const std::string a3 = app->store.add_antibody(pid, three)->id;
  const std::string a1 = app->store.add_antibody(pid, one)->id;
  const std::vector<CardText> shown_three = {{"H1", "Heavy", "PL1", "HER2", "EVQLV"},
                                             {"L1", "", "", "", "DIQMT"},
                                             {"H2", "", "", "CD3, EGFR", "QVQLQ"}};
  in().activate(pid, a3);
  EXPECT_EQ(in().texts(), shown_three);
  QLineEdit* code = in().cards()[0].code;
  QTest::keyClicks(code, "X");
  in().activate(pid, a1);
  EXPECT_EQ(in().texts(), (std::vector<CardText>{{"K1", "", "", "", "EIVLT"}}));
  QTest::keyClick(code, Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(in().cards()[0].seq, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(in().texts(), (std::vector<CardText>{{"K1", "", "", "", "EIVLT"}}));
  in().activate(pid, a3);
  std::vector<CardText> edited = shown_three;
  edited[0].code = "H1X";  // the edit made on screen was stored on the way out
  EXPECT_EQ(in().texts(), edited);
}

TEST_F(AppTest, SequenceBoxScrollsItselfThenTheCardsColumn) {
  for (int i = 0; i < 8; ++i) in().add_card();
  QApplication::processEvents();
  SeqBox* box = in().cards()[0].seq;
  box->setPlainText(QString(400, 'A'));
  QApplication::processEvents();
  QScrollBar* own = box->verticalScrollBar();
  QScrollBar* column = in().cards_area()->verticalScrollBar();
  ASSERT_GT(own->maximum(), 0);
  ASSERT_GT(column->maximum(), 0);
  for (int i = 0; i < 200 && own->value() < own->maximum(); ++i)
    wheel(box->viewport(), {10, 10}, -120);
  EXPECT_EQ(own->value(), own->maximum());
  EXPECT_EQ(column->value(), 0);
  wheel(box->viewport(), {10, 10}, -120);
  EXPECT_GT(column->value(), 0);
}

}  // namespace
}  // namespace mobrik
