#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "shell.h"
#include "tone.h"

namespace {

TEST(SoundTone, ReturnsOnlyWhenTheToneHasEnded) {
    // With or without a sound device the call takes the tone's whole duration.
    for (const int ms : {50, 0}) {
        SCOPED_TRACE(ms);
        const auto start = std::chrono::steady_clock::now();
        os::soundTone().play(1000, ms);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms));
    }
}

TEST(DesktopShell, MissingHandlerIsNotReported) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent-velnor", 1);
    os::desktopShell().open("\"/tmp/some dir\\Plotwick Instructions.pdf\"");
    setenv("PATH", oldPath.c_str(), 1);
    SUCCEED();
}

}  // namespace
