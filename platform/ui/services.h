#pragma once
/// @file
/// The services through which the windows reach boxes, file dialogs, the shell, the tone and the
/// clock. The program's start-up hands each window the real ones; tests hand it scripted ones.

#include <string>

#include "clock.h"
#include "rtl.h"
#include "shell.h"
#include "tone.h"

namespace ui {

/// Modal boxes. Each runs a nested event loop, so timers go on firing while it is open, all but
/// one: a box opened inside a timer's handler holds that timer until it closes, as Qt does not
/// deliver a timer again while its handler runs. A handler whose timer must go on opens its box
/// once it has returned (RunAfterHandler).
class Boxes {
  public:
    virtual ~Boxes() = default;
    /// The plain message box: the application title as caption, one "OK" button.
    virtual void showMessage(const rtl::AnsiString& text) = 0;
    /// The question box: caption "Confirm", a question icon, "&Yes" and "&No". True for Yes.
    virtual bool confirm(const rtl::AnsiString& text) = 0;
    /// The error box for an exception that escaped a handler: the application title as
    /// caption, an error icon, one "OK" button.
    virtual void showError(const rtl::AnsiString& text) = 0;
};

/// What a file dialog is opened with; a filter reads "CSV Files (*.csv)|*.csv|All (*.*)|*.*".
struct FileDialogOptions {
    rtl::AnsiString title;
    rtl::AnsiString filter;
    int filterIndex = 1;  ///< 1-based, written back with the user's choice
    rtl::AnsiString defaultExt;
    rtl::AnsiString initialDir;
    rtl::AnsiString fileName;  ///< initial name; written back with the chosen path
};

class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    /// True when the user chose a file; its path is then in options.fileName.
    virtual bool openFile(FileDialogOptions& options) = 0;
    virtual bool saveFile(FileDialogOptions& options) = 0;
};

/// What a window is given to reach the user and the system; each must outlive the window.
struct Services {
    Boxes& boxes;
    FileDialogs& dialogs;
    os::Shell& shell;
    os::Tone& tone;
    os::Clock& clock;
};

}  // namespace ui
