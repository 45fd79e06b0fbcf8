#pragma once
/// @file
/// The real boxes and file dialogs behind seams(), on QMessageBox and QFileDialog.

#include <QString>
#include <QStringList>

#include "seams.h"

namespace ui {

class QtBoxes : public Boxes {
  public:
    void showMessage(const rtl::AnsiString& text) override;
    bool confirm(const rtl::AnsiString& text) override;
    void showError(const rtl::AnsiString& text) override;
};

/// Save dialogs ask before they overwrite a file; open dialogs accept names that do not exist.
/// The default extension is appended as chosenWithExtension() says.
class QtFileDialogs : public FileDialogs {
  public:
    bool openFile(FileDialogOptions& options) override;
    bool saveFile(FileDialogOptions& options) override;
};

/// The path a file dialog gives back for the name the user chose: with ".<defaultExt>" appended
/// when the name has no extension and is no folder, except that an open dialog takes a name that
/// exists as it is.
QString chosenWithExtension(const QString& chosen, const QString& defaultExt, bool opening);

/// The Qt name filters of a "Description|pattern;pattern|..." filter, in order. Each becomes
/// "Description (patterns)" unless the description already ends with them; "*.*" matches every
/// name, as "*".
QStringList qtNameFilters(const rtl::AnsiString& filter);

}  // namespace ui
