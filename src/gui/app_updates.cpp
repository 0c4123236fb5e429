// Updates and the website: the update check and the what's-new window come with later work.

#include "gui/app.h"

namespace mobrik {

void App::open_website() {
  _log("Website: opening the website is not built yet.");
}

}  // namespace mobrik
