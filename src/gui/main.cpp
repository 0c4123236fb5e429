// The desktop program: the main window, themed before it is shown, and its controller.

#include <exception>
#include <iostream>
#include <memory>
#include <string_view>

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include "core/base/version.h"
#include "core/base/worker_pool.h"
#include "core/store/history.h"
#include "gui/app.h"
#include "gui/theme.h"

namespace {

// No exception may unwind into the event loop: one that escapes a handler is reported here
// and the program goes on.
class Application : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      std::cerr << "mobrik: " << e.what() << '\n';
    } catch (...) {
      std::cerr << "mobrik: unknown error\n";
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Answered before any window exists, so it works without a display (the package check).
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "mobrik " << mobrik::VERSION << '\n';
    return 0;
  }
  Application app(argc, argv);
  QApplication::setApplicationName("Mobrik");
  QMainWindow window;  // hidden until the launch
  mobrik::theme::apply(&window, mobrik::read_theme().value_or(std::string(mobrik::theme::DEFAULT)));
  QTimer::singleShot(0, &window, [&window] {
    window.show();
    new mobrik::App(&window);  // owned by the window
  });
  const int status = app.exec();
  // Exports draw text on the worker threads: they end while Qt is up, which frees their fonts.
  mobrik::worker_pool().join_workers();
  return status;
}
