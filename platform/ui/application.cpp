/*
 * Implements the application object and the path of an escaping exception: notify() and
 * RunProtected() catch a std::exception and pass its message to ShowErrorBox, which adds a final
 * period and shows it in the registered Boxes, or writes it to standard error when none is
 * registered. The title and the error boxes live in file-scope variables shared by every caller.
 * The constructor also swaps in a palette whose disabled texts are blended towards their active
 * colours until they keep the required contrast.
 */
#include "application.h"

#include <QFont>
#include <algorithm>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <iostream>

#include "services.h"

namespace ui {
namespace {

// Shared by title() and applicationTitle(); empty until setApplicationTitle runs.
rtl::AnsiString currentTitle;
// Not owned: the registered Boxes must stay alive for as long as it is registered.
Boxes* currentErrorBoxes = nullptr;

double relativeLuminance(const QColor& colour) {
    const auto linear = [](float channel) {
        // Undoes the sRGB curve per channel: 0.5 gives ((0.5 + 0.055) / 1.055)^2.4, about 0.214.
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

QColor blended(const QColor& from, const QColor& to, double share) {
    const auto mix = [share](int a, int b) {
        // Moves each channel the given share of the way: from 0 to 200 at share 0.25 gives 50.
        return static_cast<int>(std::lround(a + (b - a) * share));
    };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                  mix(from.blue(), to.blue()), mix(from.alpha(), to.alpha()));
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // The forms name the fonts of the desktop they were designed on; their metric-compatible
    // stand-ins keep texts inside the controls sized for them.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
    setPalette(withReadableDisabledText(palette()));
}

void Application::setApplicationTitle(const rtl::AnsiString& title) {
    currentTitle = title;
}

rtl::AnsiString Application::title() const {
    return currentTitle;
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        // On an exception the event counts as unhandled (false) and the event loop goes on.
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

double contrastRatio(const QColor& a, const QColor& b) {
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    // The 0.05 keeps black from dividing by zero: white against black gives 1.05 / 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QPalette withReadableDisabledText(QPalette palette) {
    const std::initializer_list<QColor> backgrounds = {
        palette.color(QPalette::Active, QPalette::Midlight),
        palette.color(QPalette::Disabled, QPalette::Window),
        palette.color(QPalette::Disabled, QPalette::Base),
        palette.color(QPalette::Disabled, QPalette::Button),
    };
    const auto leastContrast = [&backgrounds](const QColor& text) {
        // Starts at 21, the largest ratio there is, so each background can only lower it.
        double least = 21.0;
        for (const QColor& background : backgrounds) {
            least = std::min(least, contrastRatio(text, background));
        }
        return least;
    };
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        const QColor disabled = palette.color(QPalette::Disabled, role);
        const QColor active = palette.color(QPalette::Active, role);
        if (leastContrast(disabled) >= kDisabledTextContrast) continue;
        constexpr int kSteps = 64;
        QColor readable = active;
        // Tries fractions 1/64 to 63/64 of the way to the active colour and takes the first that
        // clears all backgrounds; when none does, readable keeps the active colour itself.
        for (int step = 1; step < kSteps; ++step) {
            const QColor candidate = blended(disabled, active, double(step) / kSteps);
            if (leastContrast(candidate) >= kDisabledTextContrast) {
                readable = candidate;
                break;
            }
        }
        palette.setColor(QPalette::Disabled, role, readable);
    }
    return palette;
}

rtl::AnsiString applicationTitle() {
    return currentTitle;
}

rtl::AnsiString ErrorBoxText(const rtl::AnsiString& message) {
    // The unsigned cast makes bytes 0x80 and above count as above "." instead of negative, so a
    // message ending in an accented letter also gets the period.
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
    // Reports 0 even when an exception was shown, so the exit code never tells of the failure.
    return 0;
}

}  // namespace ui
