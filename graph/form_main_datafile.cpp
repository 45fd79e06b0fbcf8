// The data file: saving the graph as CSV text and opening such a file as a graph.

#include "form_main.h"

namespace plotwick {

void TFormMain::OpenDataFileClick() {}

void TFormMain::SaveAsCSVClick() {}

}  // namespace plotwick
