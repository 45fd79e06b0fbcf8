#pragma once
/// @file
/// The real boxes and file dialogs of the programs, on QMessageBox and QFileDialog.

#include <QStringList>

#include "services.h"

namespace ui {

class QtBoxes : public Boxes {
  public:
    void showMessage(const rtl::AnsiString& text) override;
    bool confirm(const rtl::AnsiString& text) override;
    void showError(const rtl::AnsiString& text) override;
};

/// Save dialogs ask before they overwrite a file; open dialogs accept names that do not exist.
/// The default extension is appended to a chosen name that has none.
class QtFileDialogs : public FileDialogs {
  public:
    bool openFile(FileDialogOptions& options) override;
    bool saveFile(FileDialogOptions& options) override;
};

/// The Qt name filters of a "Description|pattern;pattern|..." filter, in order. Each becomes
/// "Description (patterns)" unless the description already ends with them; "*.*" matches every
/// name, as "*".
QStringList qtNameFilters(const rtl::AnsiString& filter);

}  // namespace ui
