#include "application.h"

#include <QFont>
#include <exception>
#include <iostream>

#include "services.h"

namespace ui {
namespace {

rtl::AnsiString currentTitle;
Boxes* currentErrorBoxes = nullptr;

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

void Application::setErrorBoxes(Boxes* boxes) {
    currentErrorBoxes = boxes;
}

Boxes* Application::errorBoxes() {
    return currentErrorBoxes;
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

void ShowErrorBox(Boxes& boxes, const rtl::AnsiString& message) {
    boxes.showError(ErrorBoxText(message));
}

void ShowErrorBox(const rtl::AnsiString& message) {
    if (Boxes* boxes = currentErrorBoxes) {
        ShowErrorBox(*boxes, message);
    } else {
        std::cerr << ErrorBoxText(message) << '\n';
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

}  // namespace ui
