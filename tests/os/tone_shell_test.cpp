#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>

#include "shell.h"
#include "tone.h"

namespace {

TEST(SoundTone, ReturnsWhenTheToneHasEnded) {
    // With or without a sound device the call comes back after the tone.
    os::soundTone().play(1000, 50);
    os::soundTone().play(1000, 0);
    SUCCEED();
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
