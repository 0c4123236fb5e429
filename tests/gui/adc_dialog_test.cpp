// The ADC dialog driven as a user would: chain and domain picks, typing in the domain box, the
// DAR label and what it reads back (the rules themselves: tests/core/construct/adc_rules_test).

#include "gui/adc_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "core/sequence/example_data.h"
#include "core/sequence/io_chains.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace mobrik {
namespace {

const std::string HC = "Trastuzumab-HC", LC = "Trastuzumab-LC";

std::vector<ChainRecord> example_cards() {
  return parse_fasta_text(EXAMPLE_FASTA);
}

std::vector<std::string> labels(const QComboBox* box) {
  std::vector<std::string> out;
  for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
  return out;
}

void pick(QComboBox* box, const std::string& text) {
  box->setCurrentIndex(box->findText(QString::fromStdString(text)));
  ASSERT_GE(box->currentIndex(), 0) << text;
  emit box->activated(box->currentIndex());
}

struct AdcDialogTest : ::testing::Test {
  std::vector<std::pair<QString, std::function<void(std::optional<QString>)>>> picks;
  std::vector<std::vector<AdcGroup>> saved;
  AdcDialog* open(const std::vector<AdcGroup>& groups) {
    AdcDialog::Hooks hooks;
    hooks.pick_color = [this](QPushButton*, const QString& title, auto fn) {
      picks.emplace_back(title, fn);
    };
    hooks.save = [this](const std::vector<AdcGroup>& g, const std::string&) { saved.push_back(g); };
    auto* d = new AdcDialog(nullptr, groups, "THIOmab", example_cards(), {}, hooks);
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.reset(d);
    d->show();
    return d;
  }
  std::unique_ptr<AdcDialog> dialog;
};

TEST_F(AdcDialogTest, ANewAntibodyGetsOneEmptyGroupAndNoSave) {
  AdcDialog* d = open({});
  auto g = d->group_widgets();
  ASSERT_EQ(g.size(), 1u);
  ASSERT_EQ(g[0].rows.size(), 1u);
  EXPECT_EQ(g[0].dar->text(), "DAR 0");
  EXPECT_EQ(g[0].rows[0].chain->currentIndex(), -1);
  EXPECT_EQ(labels(g[0].rows[0].chain), (std::vector<std::string>{HC, LC}));
  EXPECT_EQ(d->save_button(), nullptr);
  // The help speaks only of the buttons there are.
  const QString help = d->findChild<QLabel*>("help")->text();
  EXPECT_TRUE(help.contains("'Create New ADC'"));
  EXPECT_FALSE(help.contains("'Save'"));
  EXPECT_EQ(g[0].outer->text(), "Auto");
  EXPECT_EQ(g[0].outer->accessibleName(), "Outer: Auto");
  EXPECT_TRUE(d->read_groups().empty());
}

TEST_F(AdcDialogTest, ChainPickTakesTheFirstFreeSiteAndHinge1BringsItsCl) {
  AdcDialog* d = open({});
  auto row = d->group_widgets()[0].rows[0];
  pick(row.chain, HC);
  EXPECT_EQ(row.domain->currentText(), "Hinge 1");  // at once, without the CL partner
  ASSERT_EQ(d->group_widgets()[0].rows.size(), 1u);
  EXPECT_EQ(d->group_widgets()[0].dar->text(), "DAR 2");

  pick(row.domain, "Hinge 2");
  pick(row.domain, "Hinge 1");  // chosen from the list: the light chain's CL joins the group
  auto rows = d->group_widgets()[0].rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].chain->currentText().toStdString(), LC);
  EXPECT_EQ(rows[1].domain->currentText(), "CL");
  EXPECT_EQ(d->group_widgets()[0].dar->text(), "DAR 4");
  pick(row.domain, "Hinge 1");  // the CL is there already: no second one
  EXPECT_EQ(d->group_widgets()[0].rows.size(), 2u);
}

TEST_F(AdcDialogTest, RowsOfOneChainNeverShareALabelAcrossGroups) {
  AdcDialog* d = open({});
  pick(d->group_widgets()[0].rows[0].chain, HC);  // Hinge 1
  d->add_site(0);
  pick(d->group_widgets()[0].rows[1].chain, HC);  // Hinge 2
  d->add_group();
  pick(d->group_widgets()[1].rows[0].chain, HC);  // Hinge 3, in another group
  auto g = d->group_widgets();
  EXPECT_EQ(g[0].rows[0].domain->currentText(), "Hinge 1");
  EXPECT_EQ(g[0].rows[1].domain->currentText(), "Hinge 2");
  EXPECT_EQ(g[1].rows[0].domain->currentText(), "Hinge 3");
  EXPECT_EQ(labels(g[1].rows[0].domain), std::vector<std::string>{"Hinge 3"});
  // Removing a row offers its label to the others again.
  QTest::mouseClick(g[0].rows[1].remove, Qt::LeftButton);
  g = d->group_widgets();
  EXPECT_EQ(labels(g[1].rows[0].domain), (std::vector<std::string>{"Hinge 2", "Hinge 3"}));
  EXPECT_EQ(labels(g[0].rows[0].domain), (std::vector<std::string>{"Hinge 1", "Hinge 2"}));
}

TEST_F(AdcDialogTest, TypingCompletesToAnOfferedLabelAndLeavingClearsOthers) {
  AdcDialog* d = open({});
  auto row = d->group_widgets()[0].rows[0];
  pick(row.chain, HC);
  QLineEdit* le = row.domain->lineEdit();
  le->clear();
  QTest::keyClick(le, Qt::Key_H);
  EXPECT_EQ(le->text(), "Hinge 1");
  EXPECT_EQ(le->selectedText(), "inge 1");
  EXPECT_EQ(le->cursorPosition(), 1);
  ASSERT_EQ(d->group_widgets()[0].rows.size(), 2u);  // a typed Hinge 1 is chosen: its CL joins
  // Text that is no offered label is cleared when the box is settled; as a row with a chain
  // it then takes the chain's first free site again.
  le->setText("Hinge 9");
  QTest::keyClick(le, Qt::Key_Return);
  EXPECT_EQ(row.domain->currentText(), "Hinge 1");
  EXPECT_EQ(d->group_widgets()[0].dar->text(), "DAR 4");
  // On a row without a chain nothing is offered: the text just goes.
  d->add_site(0);
  QLineEdit* empty = d->group_widgets()[0].rows[2].domain->lineEdit();
  QTest::keyClicks(empty, "CL");
  QTest::keyClick(empty, Qt::Key_Return);
  EXPECT_EQ(empty->text(), "");
}

TEST_F(AdcDialogTest, StoredGroupsReadBackWithTheirDarAndOwnColours) {
  AdcGroup g{"MMAE",    "vc",
             0,         {{LC, "CL"}, {HC, "Hinge 1"}, {HC, "Hinge 2"}, {HC, "Hinge 3"}},
             "#c62828", std::nullopt};
  AdcDialog* d = open({g});
  ASSERT_NE(d->save_button(), nullptr);
  EXPECT_TRUE(d->findChild<QLabel*>("help")->text().contains("'Save' instead writes them"));
  auto w = d->group_widgets();
  EXPECT_EQ(w[0].outer->accessibleName(), "Outer: #c62828");
  EXPECT_EQ(w[0].dar->text(), "DAR 8");
  EXPECT_EQ(w[0].outer->text(), "");                                      // painted with its colour
  EXPECT_EQ(w[0].inner->property("swatch_color").toString(), "#c62828");  // inner shows outer
  // A picked inner colour becomes the group's own; the map's rule gives it back on reading.
  QTest::mouseClick(w[0].inner, Qt::LeftButton);
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].first, "Payload inner colour");
  picks[0].second(QString("#00838f"));
  auto groups = d->read_groups();
  ASSERT_EQ(groups.size(), 1u);
  g.dar = 8;
  g.inner_color = "#00838f";
  EXPECT_EQ(groups[0], g);
  QTest::mouseClick(w[0].remove, Qt::LeftButton);
  EXPECT_TRUE(d->read_groups().empty());
  QTest::mouseClick(d->save_button(), Qt::LeftButton);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(saved[0].empty());
}

}  // namespace
}  // namespace mobrik
