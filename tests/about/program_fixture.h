#pragma once
// A program's main window with its About box on the offscreen platform: scripted seams, settings
// in a temporary folder and the version server on 127.0.0.1.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <cstdlib>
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

    ui::Application& app = ui::testing::application();  // before the server, which needs it
    ui::testing::ScriptedSeams seams;
    http_testing::LoopbackServer server;
    std::unique_ptr<Window> window;

  private:
    scratch::Home home_;
};

}  // namespace about_test
