#pragma once

// A layout that lays its items out left to right and starts a new line when the next one no
// longer fits, so a row of controls folds onto more lines on a narrow window instead of being
// cut. Each item keeps its size hint (or, filling its lines, widens into their free room); the
// lines are as high as their highest item.

#include <QLayout>
#include <QList>

namespace mobrik {

class FlowLayout : public QLayout {
 public:
  /// `hspacing` between items on a line, `vspacing` between lines, in pixels.
  explicit FlowLayout(QWidget* parent = nullptr, int hspacing = 6, int vspacing = 6);
  ~FlowLayout() override;

  /// Every line spans the whole width: its free room goes to the items that expand sideways
  /// (a group holding a stretching entry), which take a line at their least width, or, when
  /// none does, is shared out so the items come as near one width as their hints allow (a row
  /// of equally wide buttons).
  void set_fill_lines(bool fill) { _fill = fill; }

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  /// All items on one line.
  QSize sizeHint() const override;
  /// As wide as the widest item (an expanding one at its least when filling): every item fits
  /// on a line of its own.
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Lays the items out in `rect` (only measuring when `apply` is false); returns the height.
  int _arrange(const QRect& rect, bool apply) const;
  /// The width `item` takes a line with.
  int _width_of(const QLayoutItem* item) const;
  QList<QLayoutItem*> _items;
  int _hspacing, _vspacing;
  bool _fill = false;
};

}  // namespace mobrik
