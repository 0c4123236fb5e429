#pragma once

// A titled frame whose title gives way on a narrow window: the whole title where it fits, else
// its short form, with the whole one kept as the frame's accessible name and tooltip. The frame
// is never held wider than its short title needs.

#include <QGroupBox>
#include <QString>

namespace mobrik {

class TitleBox : public QGroupBox {
 public:
  /// `brief` is the title's short form, the start of `title` (what remains without its hints).
  TitleBox(const QString& title, const QString& brief, QWidget* parent = nullptr);

  const QString& full_title() const { return _full; }
  /// True while the short form shows.
  bool shortened() const { return title() != _full; }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  /// The width a title of `text` needs in this frame, in pixels.
  int _title_width(const QString& text) const;
  void _fit_title();

  QString _full, _brief;
};

}  // namespace mobrik
