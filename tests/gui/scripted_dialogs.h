#pragma once

// The dialogs seam played from a script: each question must be the next one queued, with the
// text the test expects; a question without a queued answer fails the test and gets "cancel".

#include <deque>

#include <QPrinter>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "gui/dialogs.h"

namespace mobrik::test {

class ScriptedDialogs : public Dialogs {
 public:
  struct Step {
    QString kind;  // "text", "yes_no", "folder", "save_file", "color", "open_file", "print"
    QString question;  // title + "|" + label for "text", the text for "yes_no", else the title
    // text, path or colour name; "yes" for yes/no; for "print" the PDF file printed to
    std::optional<QString> answer;
  };
  std::deque<Step> steps;
  QStringList infos, warnings, opened_folders;
  QString proposed_file;  // the name the last file chooser proposed
  QStringList proposed;  // the initial text of every text question, in order

  ~ScriptedDialogs() override {
    for (const auto& s : steps)
      ADD_FAILURE() << "question never asked: " << s.kind.toStdString() << " "
                    << s.question.toStdString();
  }

  void expect_text(const QString& title, const QString& label, std::optional<QString> answer) {
    steps.push_back({"text", title + "|" + label, std::move(answer)});
  }
  void expect_yes_no(const QString& text, bool yes) {
    steps.push_back({"yes_no", text, yes ? std::optional<QString>("yes") : std::nullopt});
  }
  void expect_open_file(const QString& title, std::optional<QString> path) {
    steps.push_back({"open_file", title, std::move(path)});
  }
  /// The print dialog: accepted with the printer writing PDF to `pdf`, or cancelled.
  void expect_print(std::optional<QString> pdf) { steps.push_back({"print", "Print", std::move(pdf)}); }

  std::optional<QString> ask_text(const QString& title, const QString& label,
                                  const QString& initial) override {
    proposed << initial;
    return _next("text", title + "|" + label);
  }
  bool ask_yes_no(const QString& text) override { return _next("yes_no", text).has_value(); }
  void info(const QString& text) override { infos << text; }
  void warn(const QString& text) override { warnings << text; }
  std::optional<QString> folder(const QString& title) override { return _next("folder", title); }
  std::optional<QString> save_file(const QString& title, const QString& name,
                                   const QString&) override {
    proposed_file = name;
    return _next("save_file", title);
  }
  std::optional<QColor> color(const QString& title, const QColor&) override {
    auto c = _next("color", title);
    if (!c) return std::nullopt;
    return QColor(*c);
  }
  std::optional<QString> open_file(const QString& title, const QString&) override {
    return _next("open_file", title);
  }
  void open_folder(const QString& path) override { opened_folders << path; }
  bool print(QPrinter& printer) override {
    auto pdf = _next("print", "Print");
    if (!pdf) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(*pdf);
    return true;
  }

 private:
  std::optional<QString> _next(const QString& kind, const QString& question) {
    if (steps.empty()) {
      ADD_FAILURE() << "no scripted answer for " << kind.toStdString() << ": "
                    << question.toStdString();
      return std::nullopt;
    }
    Step s = steps.front();
    steps.pop_front();
    EXPECT_EQ(s.kind.toStdString(), kind.toStdString());
    EXPECT_EQ(s.question.toStdString(), question.toStdString());
    return s.answer;
  }
};

}  // namespace mobrik::test
