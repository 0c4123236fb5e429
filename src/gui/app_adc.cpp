// ADC payloads: the dialog that edits the open antibody's payload groups comes with later work;
// the groups themselves are already loaded, stored and drawn.

#include "gui/app.h"

namespace mobrik {

void App::show_adc_dialog() {
  _log("ADC payloads: the payload dialog is not built yet.");
}

}  // namespace mobrik
