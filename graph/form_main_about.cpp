// The About box and the update check.

#include "about_window.h"
#include "form_main.h"

namespace plotwick {

void TFormMain::CreateAboutBox() {
    FormAbout = about::MakeAboutBox(about::kPlotwickAbout, updateCheck_, services_.shell, this);
}

void TFormMain::About1Click() {
    FormAbout->ShowModeless();
}

void TFormMain::CheckForUpdatesClick() {
    updateCheck_.CheckForUpdatesClick();
}

}  // namespace plotwick
