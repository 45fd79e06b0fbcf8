#pragma once
/// @file
/// The real boxes and file dialogs of the programs, on QMessageBox and QFileDialog. The boxes show
/// their texts as plain text, exactly as given.

#include <QString>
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
/// The default extension is appended as chosenWithExtension() says.
class QtFileDialogs : public FileDialogs {
  public:
    bool openFile(FileDialogOptions& options) override;
    bool saveFile(FileDialogOptions& options) override;
};

/// A text whose lines hold tabs as the message boxes show it: a table whose first column holds
/// each line's text before its first tab and whose second column, aligned, the text after that
/// run of tabs; a line without a tab spans both. Empty for a text without tabs, which the boxes
/// show as plain text.
QString tabColumnsHtml(const QString& text);

/// The path a file dialog gives back for the name the user chose: with ".<defaultExt>" appended
/// when the name has no extension and is no folder, except that an open dialog takes a name that
/// exists as it is.
QString chosenWithExtension(const QString& chosen, const QString& defaultExt, bool opening);

/// The Qt name filters of a "Description|pattern;pattern|..." filter, in order. Each becomes
/// "Description (patterns)" unless the description already ends with them; "*.*" matches every
/// name, as "*".
QStringList qtNameFilters(const rtl::AnsiString& filter);

}  // namespace ui
