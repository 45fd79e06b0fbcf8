// Commands whose work is still to come: the data file, the picture, print and clipboard
// commands, the About box, the update check and the FTP upload.

#include "form_main.h"

namespace plotwick {

void TFormMain::OpenDataFileClick() {}

void TFormMain::SaveAsCSVClick() {}

void TFormMain::SaveAsImage1Click() {}

void TFormMain::Print1Click() {}

void TFormMain::CopyToClipboard1Click() {}

void TFormMain::About1Click() {}

void TFormMain::CheckForUpdatesClick() {}

void TFormMain::FTPEditSettings() {}

void TFormMain::FTPSendNowClick() {}

}  // namespace plotwick
