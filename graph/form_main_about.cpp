// The About box and the update check.

#include "about_window.h"
#include "form_main.h"

namespace plotwick {

void TFormMain::CreateAboutBox() {
    FormAbout = new about::TFormAbout(
        about::kPlotwickAbout,
        {[this] { return about::GetOwnVersion(updateCheck_.settings().executablePath); },
         [this] { CheckForUpdatesClick(); }},
        this);
}

void TFormMain::About1Click() {
    FormAbout->ShowModeless();
}

void TFormMain::CheckForUpdatesClick() {
    updateCheck_.CheckForUpdatesClick();
}

}  // namespace plotwick
