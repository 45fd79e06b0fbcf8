/*
 * Takes a program window's picture as a PNG. TakePicture points the home and XDG folders at a
 * temporary folder before the application is built, fixes the format settings and builds a Bench.
 * The Bench's constructor makes its FailingBoxes the application's error boxes, and its destructor
 * removes them. The callback brings the window to the state to show, and the picture is grabbed
 * once the window is shown and its events have run.
 */
#include "window_picture.h"

#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "application.h"
#include "rtl.h"

namespace pictures {
namespace {

// Any box ends the process with exit code 1; because this never returns, confirm needs no return
// statement.
[[noreturn]] void FailOnBox(const rtl::AnsiString& text) {
    std::fprintf(stderr, "the window showed a box: %s\n", text.c_str());
    std::exit(1);
}

}  // namespace

void FailingBoxes::showMessage(const rtl::AnsiString& text) {
    FailOnBox(text);
}

bool FailingBoxes::confirm(const rtl::AnsiString& text) {
    FailOnBox(text);
}

void FailingBoxes::showError(const rtl::AnsiString& text) {
    FailOnBox(text);
}

Bench::Bench()
    : clock(1000, rtl::EncodeDate(2026, 3, 14) + rtl::EncodeTime(9, 30, 0, 0)), driver(clock, 42) {
    driver.addBridge(d2xx::SimulatedDriver::typicalCounter());
    ui::Application::setErrorBoxes(&boxes);
}

Bench::~Bench() {
    // The boxes die with the bench, so the application must not keep a pointer to them afterwards.
    ui::Application::setErrorBoxes(nullptr);
}

int TakePicture(int argc, char** argv, const char* title, const MakeWindow& makeWindow) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "%s: no temporary home folder\n", argv[0]);
        return 1;
    }
    const QByteArray homePath = QFile::encodeName(home.path());
    qputenv("HOME", homePath);
    qputenv("XDG_CONFIG_HOME", homePath + "/.config");
    qputenv("XDG_DATA_HOME", homePath + "/.local/share");
    qputenv("XDG_CACHE_HOME", homePath + "/.cache");

    ui::Application application(argc, argv);
    application.setApplicationTitle(title);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    rtl::setFormatSettings(rtl::FormatSettings{});

    Bench bench;
    // A null window means the callback has already printed its reason.
    const std::unique_ptr<QWidget> window = makeWindow(bench);
    if (!window) return 1;
    window->show();
    // Two passes: the chart's drawing refills the texts beside it.
    QApplication::processEvents();
    QApplication::processEvents();
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (!window->grab().save(path, "PNG")) {
        std::fprintf(stderr, "%s: %s cannot be written\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}

}  // namespace pictures
