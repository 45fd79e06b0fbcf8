// The graph as a picture: image files, the printed page and the clipboard.

#include "form_main.h"

namespace plotwick {

void TFormMain::SaveAsImage1Click() {}

void TFormMain::Print1Click() {}

void TFormMain::CopyToClipboard1Click() {}

}  // namespace plotwick
