// The shared preset picker: layout of the presets, what each button hands over, and when the
// caller hears nothing.

#include "gui/color_picker.h"

#include <QGridLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "core/draw/palette.h"
#include "gui/theme.h"

namespace mobrik {
namespace {

struct PickerTest : ::testing::Test {
  std::vector<std::optional<QString>> chosen;
  std::vector<QString> asked;
  std::optional<QColor> custom_answer;
  QPointer<ColorPicker> picker;
  QPushButton anchor{"swatch"};

  void open() {
    anchor.show();
    picker = new ColorPicker(
        &anchor, "Colour — HER2",
        [this](const QString& title, const QColor&) {
          asked.push_back(title);
          return custom_answer;
        },
        [this](std::optional<QString> c) {
          EXPECT_FALSE(picker && picker->isVisible());  // closed before the caller hears
          chosen.push_back(std::move(c));
        });
    picker->open_at_anchor();
  }
  void TearDown() override { delete picker.data(); }
};

TEST_F(PickerTest, PresetsSixToARowAndAPresetIsHandedOver) {
  open();
  EXPECT_EQ(picker->windowTitle(), "Colour — HER2");
  EXPECT_TRUE(picker->isModal());
  auto* grid = picker->findChild<QGridLayout*>();
  ASSERT_NE(grid, nullptr);
  for (int i = 0; i < int(PRESET_COLORS.size()); ++i) {
    int row, col, rs, cs;
    grid->getItemPosition(grid->indexOf(picker->preset(i)), &row, &col, &rs, &cs);
    EXPECT_EQ(row, i / 6);
    EXPECT_EQ(col, i % 6);
  }
  QTest::mouseClick(picker->preset(7), Qt::LeftButton);
  EXPECT_EQ(chosen, (std::vector<std::optional<QString>>{QString(PRESET_COLORS[7].data())}));
}

TEST_F(PickerTest, AutoHandsOverNothingAndCancelOrEscapeCallNobody) {
  open();
  QTest::mouseClick(picker->auto_button(), Qt::LeftButton);
  EXPECT_EQ(chosen, (std::vector<std::optional<QString>>{std::nullopt}));
  open();
  QTest::mouseClick(picker->cancel_button(), Qt::LeftButton);
  open();
  QTest::keyClick(picker, Qt::Key_Escape);
  EXPECT_FALSE(picker && picker->isVisible());
  EXPECT_EQ(chosen.size(), 1u);
}

TEST_F(PickerTest, CustomAsksTheSystemDialogAndCancellingKeepsThePickerOpen) {
  open();
  QTest::mouseClick(picker->custom_button(), Qt::LeftButton);
  EXPECT_EQ(asked, std::vector<QString>{"Colour — HER2"});
  EXPECT_TRUE(picker && picker->isVisible());
  EXPECT_TRUE(chosen.empty());
  custom_answer = QColor(0x12, 0x34, 0xAB);
  QTest::mouseClick(picker->custom_button(), Qt::LeftButton);
  EXPECT_EQ(chosen, (std::vector<std::optional<QString>>{QString("#1234ab")}));
}

TEST_F(PickerTest, AThemeSwitchRepaintsThePresetsAndTheSwatchesInPlace) {
  QMainWindow window;
  theme::apply(&window, "neutral-blue");
  QPushButton* swatch = make_swatch(6, "HER2");
  open();
  theme::apply(&window, "graphite");
  const QString border = theme::C.at("border"), field = theme::C.at("field");
  EXPECT_TRUE(picker->preset(0)->styleSheet().contains("solid " + border));
  EXPECT_TRUE(swatch->styleSheet().contains("background:" + field));
  EXPECT_EQ(swatch->accessibleName(), "HER2: Auto");
  theme::apply(&window, std::string(theme::DEFAULT));
  delete swatch;
}

TEST(Swatch, AnEffectiveColourReadsAutoInTheInkThatStandsOut) {
  struct Case {
    const char* color;
    bool automatic;
    const char* text;
    const char* ink;
    const char* name;
  };
  const Case cases[] = {
      {"#2e7d32", true, "Auto", "#ffffff", "CD3: Auto"},  // dark green: white
      {"#ffd54f", true, "Auto", "#000000", "CD3: Auto"},  // amber: black
      {"#c62828", false, "", "#ffffff", "CD3: #c62828"},  // assigned: no text
  };
  QPushButton* b = make_swatch(6, "CD3");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.color);
    paint_effective_swatch(b, c.color, c.automatic);
    EXPECT_EQ(b->text(), c.text);
    EXPECT_TRUE(b->styleSheet().contains(QString("background:") + c.color));
    EXPECT_TRUE(b->styleSheet().contains(QString("color:") + c.ink));
    EXPECT_EQ(b->accessibleName(), c.name);
  }
  delete b;
}

TEST(Swatch, ShowsItsColourOrAuto) {
  QPushButton* b = make_swatch(6);
  paint_swatch(b, QString("#c62828"));
  EXPECT_EQ(b->text(), "");
  EXPECT_TRUE(b->styleSheet().contains("background:#c62828"));
  paint_swatch(b, std::nullopt);
  EXPECT_EQ(b->text(), "Auto");
  EXPECT_FALSE(b->styleSheet().contains("#c62828"));
  delete b;
}

}  // namespace
}  // namespace mobrik
