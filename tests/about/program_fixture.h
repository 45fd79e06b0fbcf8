#pragma once
// A program's main window with its About box on the offscreen platform: scripted seams, settings
// in a temporary folder and the version server on 127.0.0.1.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "about_window.h"
#include "loopback_server.h"
#include "scratch.h"
#include "scripted.h"
#include "text.h"
#include "ui_about_window.h"

namespace about_test {

template <typename Window>
class ProgramTest : public ::testing::Test {
  protected:
    ProgramTest() {
        window = std::make_unique<Window>(seams.driver, seams.services());
        window->updateCheck().settings().server = server.hostAndPort();
        window->updateCheck().settings().timeoutMs = 300;
    }
    ~ProgramTest() override { window.reset(); }

    std::string VersionLabel() { return ui::fromQString(Box().form().Version->text()); }
    about::TFormAbout& Box() { return window->aboutBox(); }
    /// The About boxes that exist in the program, shown or not.
    int AboutBoxCount() {
        int count = 0;
        for (QWidget* w : QApplication::allWidgets()) {
            if (w->objectName() == "TFormAbout") ++count;
        }
        return count;
    }

    /// Runs the program's event loop: starts the check by @p startCheck against a server that
    /// never answers on @p path and, once the server has the request, ends the program by
    /// @p quit. True when the loop ended with code 0 while the check waited.
    bool QuitWhileTheCheckWaits(const std::string& path, const std::function<void()>& startCheck,
                                const std::function<void()>& quit) {
        server.silent(path);
        window->updateCheck().settings().timeoutMs = 5000;
        bool waited = false;
        QTimer::singleShot(0, window.get(), startCheck);
        QTimer quitting;
        quitting.setInterval(5);
        QObject::connect(&quitting, &QTimer::timeout, [&] {
            if (server.requests.empty() || waited) return;
            waited = window->updateCheck().running();
            quit();
        });
        quitting.start();
        QTimer giveUp;  // never to hang here
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        giveUp.start(10000);
        const int code = QApplication::exec();
        return code == 0 && waited && !window->updateCheck().running();
    }

    /// Quits by Exit and by closing the window, each while a check asked at @p path waits, and
    /// expects the check to end without a box.
    void ExpectQuittingEndsTheCheckSilently(const std::string& path) {
        struct Case {
            const char* name;
            std::function<void()> quit;
        };
        const Case cases[] = {
            {"Exit", [this] { window->form().Exit1->trigger(); }},
            {"closing the window", [this] { window->close(); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            server.requests.clear();
            seams.boxes.shown.clear();
            window->show();
            EXPECT_TRUE(QuitWhileTheCheckWaits(
                path, [this] { window->form().CheckForUpdates1->trigger(); }, c.quit));
            EXPECT_TRUE(seams.boxes.shown.empty());
        }
    }

    ui::Application& app = ui::testing::application();  // before the server, which needs it
    ui::testing::ScriptedSeams seams;
    http_testing::LoopbackServer server;
    std::unique_ptr<Window> window;

  private:
    scratch::Home home_;
};

}  // namespace about_test
