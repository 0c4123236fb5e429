#include "render/qt_app.h"

#include <cstdio>
#include <stdexcept>

#include "core/base/worker_pool.h"

namespace mobrik {

void GuiAppEnd::operator()(QGuiApplication* app) const {
  worker_pool().join_workers();
  delete app;
}

GuiApp ensure_gui_app(int& argc, char** argv) {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  if (QCoreApplication::instance())
    throw std::runtime_error("a non-GUI Qt application exists; the raster renderer needs a "
                             "QGuiApplication");
  // Rendering needs no display: without an explicit choice take the offscreen platform, so a
  // machine without a display or X server works as it is.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return GuiApp(new QGuiApplication(argc, argv));
}

namespace {

void _critical_only(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(msg));
}

}  // namespace

QuietQtMessages::QuietQtMessages() : _before(qInstallMessageHandler(_critical_only)) {}

QuietQtMessages::~QuietQtMessages() {
  qInstallMessageHandler(_before);
}

void require_gui_app() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    throw std::runtime_error(
        "the raster renderer needs a QGuiApplication (create one with ensure_gui_app)");
}

}  // namespace mobrik
