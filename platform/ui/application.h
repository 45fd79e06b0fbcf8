#pragma once
/// @file
/// The application object: the program's title, and the error box for an exception that escapes
/// the set-up or an event handler.

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <functional>

#include "rtl.h"

namespace ui {

class Boxes;

/// The application object of both programs. An exception that escapes an event handler is shown
/// in the error box and the event loop goes on. Its palette keeps disabled texts readable (see
/// withReadableDisabledText).
class Application : public QApplication {
  public:
    Application(int& argc, char** argv);

    /// The caption of the program's plain message boxes and error boxes.
    void setApplicationTitle(const rtl::AnsiString& title);
    rtl::AnsiString title() const;

    bool notify(QObject* receiver, QEvent* event) override;

    /// The boxes of the error box for an exception that escapes the set-up or an event handler;
    /// with none (nullptr, the default) its text goes to standard error.
    static void setErrorBoxes(Boxes* boxes);
    static Boxes* errorBoxes();
};

/// The least contrast a disabled text keeps against what it is drawn on.
inline constexpr double kDisabledTextContrast = 3.0;

/// The contrast ratio of two colours by their relative luminance: from 1 (alike) to 21 (black
/// and white), the same either way round.
double contrastRatio(const QColor& a, const QColor& b);

/// @p palette with each disabled text colour (window text, text, button text) moved towards its
/// active colour just as far as it takes to keep kDisabledTextContrast against every background
/// disabled texts are drawn on: the windows' 3-D light colour (Midlight), and the disabled
/// window, base and button colours. Colours already that clear are left alone; when even the
/// active colour falls short, the disabled text takes the active colour.
QPalette withReadableDisabledText(QPalette palette);

/// The title in force (the one last set on the application object; empty before).
rtl::AnsiString applicationTitle();

/// The error box's text for an exception message: a "." is appended when the last character's
/// byte value is above that of "." ("abc" gives "abc.", "abc!" stays "abc!"; "" stays "").
rtl::AnsiString ErrorBoxText(const rtl::AnsiString& message);

/// Shows the error box for an exception message in @p boxes.
void ShowErrorBox(Boxes& boxes, const rtl::AnsiString& message);
/// Shows the error box for an exception message in the application's error boxes.
void ShowErrorBox(const rtl::AnsiString& message);

/// Runs the program's set-up and loop inside the entry's exception handler: an exception that
/// escapes it is shown in the error box. Returns the program's exit code, 0 in every case.
int RunProtected(const std::function<void()>& setupAndRun);

}  // namespace ui
