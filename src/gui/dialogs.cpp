#include "gui/dialogs.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

namespace mobrik {

void Dialogs::open_folder(const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

std::optional<QString> Dialogs::ask_name(const QString& title, const QString& label,
                                         const QString& initial) {
  std::optional<QString> name = ask_text(title, label, initial);
  if (name) *name = name->trimmed();
  return name;
}

std::optional<QString> Dialogs::save_file_as(const QString& title, const QString& name,
                                             const QStringList& exts) {
  return save_file(title, name, exts.value(0));
}

std::optional<QString> QtDialogs::ask_text(const QString& title, const QString& label,
                                           const QString& initial) {
  QDialog dlg(_parent);
  dlg.setWindowTitle(title);
  dlg.setModal(true);
  auto* grid = new QGridLayout(&dlg);
  grid->setContentsMargins(16, 16, 16, 16);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(12);
  auto* lab = new QLabel(label);
  lab->setTextFormat(Qt::PlainText);
  auto* entry = new QLineEdit(initial);
  entry->setAccessibleName(label);
  entry->setMinimumWidth(entry->fontMetrics().averageCharWidth() * 30);
  lab->setBuddy(entry);
  grid->addWidget(lab, 0, 0);
  grid->addWidget(entry, 0, 1);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->addStretch(1);
  auto* cancel = new QPushButton("Cancel");
  auto* ok = new QPushButton("OK");
  ok->setDefault(true);
  row->addWidget(cancel);
  row->addWidget(ok);
  grid->addLayout(row, 1, 0, 1, 2);
  QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
  grid->setSizeConstraint(QLayout::SetFixedSize);  // not resizable
  entry->setFocus();
  entry->selectAll();
  dlg.adjustSize();
  if (_parent) {
    // Centred on the main window, never above its top edge.
    QRect pr = _parent->frameGeometry();
    QPoint c = pr.center() - QPoint(dlg.width() / 2, dlg.height() / 2);
    c.setY(std::max(c.y(), pr.top()));
    dlg.move(c);
  }
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return entry->text().trimmed();
}

std::unique_ptr<QMessageBox> message_box(QWidget* parent, QMessageBox::Icon icon,
                                         const QString& text,
                                         QMessageBox::StandardButtons buttons) {
  auto box = std::make_unique<QMessageBox>(icon, APP_TITLE, text, buttons, parent);
  box->setTextFormat(Qt::PlainText);  // names from files and a server's words are never markup
  return box;
}

bool QtDialogs::ask_yes_no(const QString& text) {
  auto box = message_box(_parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No);
  box->setDefaultButton(QMessageBox::No);
  return box->exec() == QMessageBox::Yes;
}

void QtDialogs::info(const QString& text) {
  message_box(_parent, QMessageBox::Information, text, QMessageBox::Ok)->exec();
}

void QtDialogs::warn(const QString& text) {
  message_box(_parent, QMessageBox::Warning, text, QMessageBox::Ok)->exec();
}

std::optional<QString> QtDialogs::folder(const QString& title) {
  QString dir = QFileDialog::getExistingDirectory(_parent, title);
  if (dir.isEmpty()) return std::nullopt;
  return dir;
}

std::optional<QString> QtDialogs::save_file(const QString& title, const QString& name,
                                            const QString& ext) {
  QString filter = ext.isEmpty() ? QString() : ext.toUpper() + " (*." + ext + ")";
  QString path = QFileDialog::getSaveFileName(_parent, title, name, filter);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

std::optional<QString> QtDialogs::save_file_as(const QString& title, const QString& name,
                                               const QStringList& exts) {
  QStringList filters;
  for (const QString& ext : exts) filters << ext.toUpper() + " (*." + ext + ")";
  QString chosen = filters.value(0);
  QString path = QFileDialog::getSaveFileName(_parent, title, name, filters.join(";;"), &chosen);
  if (path.isEmpty()) return std::nullopt;
  const qsizetype at = filters.indexOf(chosen);
  if (QFileInfo(path).suffix().isEmpty() && at >= 0) path += "." + exts[at];
  return path;
}

bool QtDialogs::print(QPrinter& printer) {
  QPrintDialog dlg(&printer, _parent);
  dlg.setWindowTitle(APP_TITLE);
  return dlg.exec() == QDialog::Accepted;
}

std::optional<QColor> QtDialogs::color(const QString& title, const QColor& initial) {
  QColor c = QColorDialog::getColor(initial, _parent, title);
  if (!c.isValid()) return std::nullopt;
  return c;
}

std::optional<QString> QtDialogs::open_file(const QString& title, const QString& filter) {
  QString path = QFileDialog::getOpenFileName(_parent, title, QString(), filter);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace mobrik
