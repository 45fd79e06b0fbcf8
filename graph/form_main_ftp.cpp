// The FTP upload of the graph image or data file.

#include "form_main.h"

namespace plotwick {

void TFormMain::FTPEditSettings() {}

void TFormMain::FTPSendNowClick() {}

}  // namespace plotwick
