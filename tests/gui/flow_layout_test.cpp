// The folding row: items side by side while they fit, new lines when they do not.

#include "gui/flow_layout.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace mobrik {
namespace {

// A widget of a fixed size hint; one that expands sideways when `wide`, down to half its hint.
class Block : public QWidget {
 public:
  explicit Block(QSize size, bool wide = false) : _size(size) {
    if (wide) setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }
  QSize sizeHint() const override { return _size; }
  QSize minimumSizeHint() const override { return {_size.width() / 2, _size.height()}; }

 private:
  QSize _size;
};

TEST(FlowLayout, ItemsFoldOntoNewLinesWhenTheWidthRunsOut) {
  QWidget host;
  auto* flow = new FlowLayout(&host, 10, 4);
  std::vector<Block*> blocks;
  for (QSize s : {QSize(100, 20), QSize(60, 30), QSize(120, 20)}) {
    blocks.push_back(new Block(s));
    flow->addWidget(blocks.back());
  }
  EXPECT_EQ(flow->sizeHint(), QSize(100 + 10 + 60 + 10 + 120, 30));
  EXPECT_EQ(flow->minimumSize(), QSize(120, 30));  // the widest item, the highest item
  struct Case {
    int width;
    std::vector<QPoint> at;
    int height;
  };
  const Case cases[] = {
      {300, {{0, 0}, {110, 0}, {180, 0}}, 30},  // all on one line
      {299, {{0, 0}, {110, 0}, {0, 34}}, 54},   // the last one folds
      {169, {{0, 0}, {0, 24}, {0, 58}}, 78},    // one a line
      {120, {{0, 0}, {0, 24}, {0, 58}}, 78},    // at the least width
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(flow->heightForWidth(c.width), c.height);
    flow->setGeometry(QRect(0, 0, c.width, c.height));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i]->pos(), c.at[i]) << i;
      EXPECT_EQ(blocks[i]->size(), blocks[i]->sizeHint()) << i;
    }
  }
  blocks[1]->hide();  // a hidden item takes no room
  EXPECT_EQ(flow->sizeHint(), QSize(100 + 10 + 120, 20));
}

TEST(FlowLayout, FilledLinesSpanTheWidthEquallyOrGiveTheRoomToWhatExpands) {
  struct Case {
    const char* what;
    std::vector<int> hints;  // widths; negative: an item that expands sideways
    int width;
    std::vector<QRect> at;  // x, y, width, height (all 20 high)
  };
  const Case cases[] = {
      {"equal shares",
       {100, 60, 120},
       400,
       {{0, 0, 130, 20}, {135, 0, 130, 20}, {270, 0, 130, 20}}},
      {"the wider ones keep their hints, the narrow one takes the rest",
       {100, 60, 140},
       330,
       {{0, 0, 100, 20}, {105, 0, 80, 20}, {190, 0, 140, 20}}},
      {"the widest keeps its hint, the others share the rest",
       {100, 60, 140},
       370,
       {{0, 0, 110, 20}, {115, 0, 110, 20}, {230, 0, 140, 20}}},
      {"at the hints exactly",
       {100, 60, 140},
       310,
       {{0, 0, 100, 20}, {105, 0, 60, 20}, {170, 0, 140, 20}}},
      {"a folded line spans the width too",
       {100, 60, 140},
       250,
       {{0, 0, 123, 20}, {128, 0, 122, 20}, {0, 24, 250, 20}}},
      {"the room goes to what expands",
       {100, -60, 50},
       300,
       {{0, 0, 100, 20}, {105, 0, 140, 20}, {250, 0, 50, 20}}},
      {"what expands takes a line at its least width",
       {100, -160, 50},
       240,
       {{0, 0, 100, 20}, {105, 0, 80, 20}, {190, 0, 50, 20}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget host;
    auto* flow = new FlowLayout(&host, 5, 4);
    flow->set_fill_lines(true);
    std::vector<Block*> blocks;
    for (int h : c.hints) {
      blocks.push_back(new Block(QSize(std::abs(h), 20), h < 0));
      flow->addWidget(blocks.back());
    }
    const int height = flow->heightForWidth(c.width);
    flow->setGeometry(QRect(0, 0, c.width, height));
    for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i]->geometry(), c.at[i]) << i;
  }
}

}  // namespace
}  // namespace mobrik
