// The About box and the update check.

#include "form_main.h"

namespace plotwick {

void TFormMain::About1Click() {}

void TFormMain::CheckForUpdatesClick() {}

}  // namespace plotwick
