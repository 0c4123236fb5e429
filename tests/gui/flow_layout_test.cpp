// The folding row: items side by side while they fit, new lines when they do not.

#include "gui/flow_layout.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace mobrik {
namespace {

// A widget of a fixed size hint.
class Block : public QWidget {
 public:
  explicit Block(QSize size) : _size(size) {}
  QSize sizeHint() const override { return _size; }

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

}  // namespace
}  // namespace mobrik
