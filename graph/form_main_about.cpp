// The About box and the update check.

#include "about_window.h"
#include "form_main.h"

namespace plotwick {

void TFormMain::CreateAboutBox() {
    FormAbout = about::MakeAboutBox(about::kPlotwickAbout, updateChecker, services.shell, this);
}

void TFormMain::About1Click() {
    FormAbout->ShowModeless();
}

void TFormMain::CheckForUpdatesClick() {
    updateChecker.CheckForUpdatesClick();
}

}  // namespace plotwick
