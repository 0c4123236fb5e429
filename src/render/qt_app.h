#pragma once

// The Qt application the raster back ends need, made headless when nothing else is asked for.

#include <memory>

#include <QGuiApplication>

namespace mobrik {

/// Ends a QGuiApplication made by ensure_gui_app: the process's worker threads, which may have
/// drawn text, end first, so that Qt releases their fonts while it is still up.
struct GuiAppEnd {
  void operator()(QGuiApplication* app) const;
};
using GuiApp = std::unique_ptr<QGuiApplication, GuiAppEnd>;

/// A QGuiApplication for the raster back end when none exists yet (nullptr when one does),
/// on the "offscreen" platform unless QT_QPA_PLATFORM names another (it then sets that variable
/// for this process), so rendering needs no display. The caller keeps it alive while rendering;
/// `argc` and `argv` must outlive it.
/// Throws std::runtime_error when a non-GUI Qt application already exists.
GuiApp ensure_gui_app(int& argc, char** argv);

/// Throws std::runtime_error unless a QGuiApplication exists: fonts and painting need one.
void require_gui_app();

/// While alive, Qt's own notes and warnings (platform and font chatter) are dropped, so a
/// command that succeeds writes nothing to standard error; critical and fatal messages still
/// get through. For command-line front ends; the previous handler comes back on destruction.
class QuietQtMessages {
 public:
  QuietQtMessages();
  ~QuietQtMessages();
  QuietQtMessages(const QuietQtMessages&) = delete;
  QuietQtMessages& operator=(const QuietQtMessages&) = delete;

 private:
  QtMessageHandler _before;
};

}  // namespace mobrik
