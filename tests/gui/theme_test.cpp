#include "gui/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "gui/theme_p.h"

namespace mobrik::theme {
namespace {

// Collects Qt's warnings (a style-sheet parse error is one) while a test runs.
struct WarningCatcher {
  static inline QStringList seen;
  QtMessageHandler previous;
  WarningCatcher() {
    seen.clear();
    previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
          if (type != QtDebugMsg && type != QtInfoMsg) seen << m;
        });
  }
  ~WarningCatcher() { qInstallMessageHandler(previous); }
};

class ThemeTest : public ::testing::Test {
 protected:
  void TearDown() override { apply(&root, DEFAULT); }
  QMainWindow root;
};

TEST_F(ThemeTest, PalettesAndLabelsAgree) {
  ASSERT_EQ(PALETTES.size(), 5u);
  ASSERT_EQ(LABELS.size(), 5u);
  const ColorMap& first = PALETTES.at("neutral-blue");
  EXPECT_EQ(first.size(), 18u);
  for (const auto& [name, label] : LABELS) {
    ASSERT_TRUE(PALETTES.count(name)) << name;
    const ColorMap& pal = PALETTES.at(name);
    ASSERT_EQ(pal.size(), first.size()) << name;
    for (const auto& [key, value] : first) {
      ASSERT_TRUE(pal.count(key)) << name << " " << key;
      EXPECT_TRUE(QColor::isValidColorName(pal.at(key))) << name << " " << key;
    }
  }
  EXPECT_EQ(LABELS.back(), (std::pair<std::string, QString>{"graphite", "Graphite (dark)"}));
}

TEST_F(ThemeTest, UnknownNameGivesTheDefaultColours) {
  apply(&root, "teal");
  const ColorMap& got = apply(&root, "no-such-theme");
  EXPECT_EQ(&got, &C);
  EXPECT_EQ(C, PALETTES.at("neutral-blue"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#f6f7f9"));
}

TEST_F(ThemeTest, GraphiteChromeIsDarkButPaperStaysWhite) {
  apply(&root, "graphite");
  EXPECT_EQ(C.at("paper"), "#ffffff");
  EXPECT_EQ(C.at("bg"), "#24282e");
  EXPECT_EQ(color("accent"), QColor("#4f9cf9"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#24282e"));
  EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 60);
  EXPECT_EQ(root.palette().color(QPalette::Window), QColor("#24282e"));
}

TEST(ThemePick, FirstInstalledElseLastPreference) {
  using detail::_pick;
  const std::vector<QString> ui = {"Segoe UI",  "Malgun Gothic", "Noto Sans KR",
                                   "Noto Sans", "DejaVu Sans",   "Helvetica"};
  const std::vector<QString> mono = {"Cascadia Mono", "Consolas", "JetBrains Mono",
                                     "DejaVu Sans Mono", "Courier New"};
  EXPECT_EQ(_pick(ui, {}), "Helvetica");
  EXPECT_EQ(_pick(mono, {"Arial", "Liberation Mono"}), "Courier New");
  EXPECT_EQ(_pick(ui, {"DejaVu Sans", "Noto Sans"}), "Noto Sans");  // preference order wins
  EXPECT_EQ(_pick(ui, {"dejavu sans [Bitstream]"}), "DejaVu Sans");
  EXPECT_EQ(_pick(mono, {"Consolas", "Cascadia Mono"}), "Cascadia Mono");
}

TEST_F(ThemeTest, FontsComeFromTheInstalledFamilies) {
  apply(&root, DEFAULT);
  EXPECT_FALSE(F.at("ui").isEmpty());
  EXPECT_FALSE(F.at("mono").isEmpty());
  EXPECT_EQ(QApplication::font().family(), F.at("ui"));
  EXPECT_EQ(QApplication::font().pointSize(), 10);
  EXPECT_EQ(QApplication::font("QMenu").pointSize(), 10);
  EXPECT_TRUE(QApplication::font("QHeaderView").bold());
  EXPECT_EQ(QToolTip::font().pointSize(), 9);
  EXPECT_EQ(QToolTip::font().family(), F.at("ui"));
}

TEST(ThemeTick, EighteenPixelsForAFourteenPixelBox) {
  const std::vector<QPoint> want = {{3, 6}, {3, 7},  {4, 7},  {4, 8},  {5, 8},  {5, 9},
                                    {6, 9}, {6, 10}, {7, 8},  {7, 9},  {8, 7},  {8, 8},
                                    {9, 6}, {9, 7},  {10, 5}, {10, 6}, {11, 4}, {11, 5}};
  std::vector<QPoint> got = detail::_tick_pixels(14);
  const auto less = [](QPoint a, QPoint b) {
    return std::pair(a.x(), a.y()) < std::pair(b.x(), b.y());
  };
  std::sort(got.begin(), got.end(), less);
  EXPECT_EQ(got, want);
  // A box too small for the strokes keeps only the pixels inside it.
  for (const QPoint& pt : detail::_tick_pixels(6))
    EXPECT_TRUE(QRect(0, 0, 6, 6).contains(pt)) << pt.x() << "," << pt.y();
}

TEST(ThemePaint, BorderBoxTickAndEmptyGap) {
  QImage img(20, 14, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  detail::_paint(img, 14, QColor("#00ff00"), QColor("#ff0000"), QColor("#0000ff"));
  EXPECT_EQ(img.pixelColor(0, 0), QColor("#ff0000"));
  EXPECT_EQ(img.pixelColor(13, 13), QColor("#ff0000"));
  EXPECT_EQ(img.pixelColor(1, 1), QColor("#00ff00"));
  EXPECT_EQ(img.pixelColor(12, 12), QColor("#00ff00"));
  EXPECT_EQ(img.pixelColor(3, 6), QColor("#0000ff"));
  EXPECT_EQ(img.pixelColor(11, 4), QColor("#0000ff"));
  EXPECT_EQ(img.pixelColor(3, 5), QColor("#00ff00"));
  for (int y = 0; y < 14; ++y)
    for (int x = 14; x < 20; ++x) ASSERT_EQ(qAlpha(img.pixel(x, y)), 0) << x << "," << y;
}

// The indicator's top-left corner in a grab: the first pixel of the accent colour.
QPoint find_box(const QImage& img, const QColor& accent) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y) == accent) return {x, y};
  return {-1, -1};
}

TEST_F(ThemeTest, ThemeSwitchRepaintsACheckedBoxInTheNewAccent) {
  apply(&root, "neutral-blue");
  auto* box = new QCheckBox("Legend", &root);
  box->setChecked(true);
  root.resize(200, 80);
  box->resize(box->sizeHint());
  const QImage before = box->grab().toImage();
  EXPECT_NE(find_box(before, QColor("#2563eb")).x(), -1);

  apply(&root, "teal");
  const QImage img = box->grab().toImage();
  const QPoint at = find_box(img, QColor("#0d9488"));
  ASSERT_NE(at.x(), -1) << "no teal box in the grab";
  EXPECT_EQ(find_box(img, QColor("#2563eb")).x(), -1) << "the old accent is still shown";
  EXPECT_EQ(img.pixelColor(at + QPoint(1, 1)), QColor("#0d9488"));
  EXPECT_EQ(img.pixelColor(at + QPoint(13, 13)), QColor("#0d9488"));
  for (const QPoint& pt : detail::_tick_pixels(14))
    EXPECT_EQ(img.pixelColor(at + pt), QColor("#ffffff")) << pt.x() << "," << pt.y();

  box->setChecked(false);
  const QImage off = box->grab().toImage();
  EXPECT_EQ(find_box(off, QColor("#0d9488")).x(), -1);
  EXPECT_NE(find_box(off, QColor("#dfe8e7")).x(), -1);  // teal's border around a white box
}

TEST_F(ThemeTest, ApplyingTwiceRegistersTheIndicatorOnce) {
  WarningCatcher warnings;
  apply(&root, "cool-slate");
  const QStyle* style = QApplication::style();
  apply(&root, "cool-slate");
  EXPECT_EQ(QApplication::style(), style);
  EXPECT_FALSE(detail::_install_checkbox(&root));
  // Building and painting one of each kind parses the whole style sheet.
  auto* body = new QWidget(&root);
  auto* lay = new QVBoxLayout(body);
  auto* check = new QCheckBox("x");
  lay->addWidget(check);
  root.setCentralWidget(body);
  root.grab();
  EXPECT_TRUE(warnings.seen.isEmpty()) << warnings.seen.join("\n").toStdString();
}

TEST_F(ThemeTest, IndicatorStaysPixelSharpOnADoubleDensityScreen) {
  apply(&root, "teal");
  QImage canvas(40, 28, QImage::Format_ARGB32);
  canvas.setDevicePixelRatio(2);
  canvas.fill(Qt::transparent);
  QStyleOptionButton opt;
  opt.rect = QRect(0, 0, 20, 14);
  opt.state = QStyle::State_Enabled | QStyle::State_On;
  {
    QPainter p(&canvas);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p, nullptr);
  }
  const QColor teal("#0d9488"), white("#ffffff");
  EXPECT_EQ(canvas.pixelColor(0, 0), teal);
  EXPECT_EQ(canvas.pixelColor(27, 27), teal);
  for (const QPoint& pt : detail::_tick_pixels(14))
    for (const QPoint d : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)})
      ASSERT_EQ(canvas.pixelColor(pt * 2 + d), white) << pt.x() << "," << pt.y();
  EXPECT_EQ(qAlpha(canvas.pixel(28, 0)), 0);  // the gap stays empty
}

// The measurable parts of the look: button borders and fill, tree rows, splitter handles and
// scroll bars.
TEST_F(ThemeTest, WidgetKindsTakeTheFlatLook) {
  apply(&root, DEFAULT);
  auto* split = new QSplitter;
  auto* tree = new QTreeWidget;
  tree->setHeaderHidden(true);
  for (int i = 0; i < 40; ++i) new QTreeWidgetItem(tree, {QString("Antibody %1").arg(i)});
  auto* button = new QPushButton("Reset");
  split->addWidget(tree);
  split->addWidget(button);
  root.setCentralWidget(split);
  root.resize(400, 300);
  root.grab();  // polishes and lays out every child without showing the window

  EXPECT_EQ(tree->visualItemRect(tree->topLevelItem(0)).height(), 26);
  EXPECT_EQ(tree->frameWidth(), 0);
  EXPECT_EQ(split->handleWidth(), 8);
  EXPECT_EQ(tree->verticalScrollBar()->width(), 12);
  const QImage handle = split->grab(QRect(tree->width() + 4, 10, 1, 1)).toImage();
  EXPECT_EQ(handle.pixelColor(0, 0), color("bg"));

  const QImage face = button->grab().toImage();
  EXPECT_EQ(face.pixelColor(0, face.height() / 2), color("border"));
  EXPECT_EQ(face.pixelColor(2, 2), color("surface"));
  const QSize hint = button->sizeHint();
  const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, "Reset");
  EXPECT_GE(hint.width(), text.width() + 2 * 12 + 2);  // 12-pixel padding each side, 1-px border
  button->setEnabled(false);
  EXPECT_EQ(button->grab().toImage().pixelColor(2, 2), color("bg"));
}

TEST_F(ThemeTest, SetStyleSelectsTheNamedRule) {
  apply(&root, DEFAULT);
  auto* card = new QFrame(&root);
  card->resize(40, 30);
  set_style(card, "Card");
  const QImage img = card->grab().toImage();
  EXPECT_EQ(img.pixelColor(0, 0), QColor(C.at("border")));
  EXPECT_EQ(img.pixelColor(20, 15), QColor(C.at("surface")));
  EXPECT_THROW(color("no-such-key"), std::out_of_range);
}

}  // namespace
}  // namespace mobrik::theme
