#include "application.h"

#include <QFont>

#include <exception>
#include <iostream>

#include "qtboxes.h"
#include "seams.h"

namespace ui {
namespace {

rtl::AnsiString currentTitle;

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // The forms name the fonts of the desktop they were designed on; their metric-compatible
    // stand-ins keep texts inside the controls sized for them.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
}

void Application::setApplicationTitle(const rtl::AnsiString& title) {
    currentTitle = title;
}

rtl::AnsiString Application::title() const {
    return currentTitle;
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
    return false;
}

rtl::AnsiString applicationTitle() {
    return currentTitle;
}

rtl::AnsiString ErrorBoxText(const rtl::AnsiString& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + ".";
    }
    return message;
}

void ShowErrorBox(const rtl::AnsiString& message) {
    const rtl::AnsiString text = ErrorBoxText(message);
    if (Boxes* boxes = seams().boxes) {
        boxes->showError(text);
    } else {
        std::cerr << text << '\n';
    }
}

int RunProtected(const std::function<void()>& setupAndRun) {
    try {
        setupAndRun();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
    return 0;
}

void installRealSeams() {
    static QtBoxes boxes;
    static QtFileDialogs dialogs;
    Seams& s = seams();
    s.boxes = &boxes;
    s.dialogs = &dialogs;
    s.shell = &os::desktopShell();
    s.tone = &os::soundTone();
    s.clock = &os::systemClock();
}

}  // namespace ui
