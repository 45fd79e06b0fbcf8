#pragma once
// The Qt platform the benchmarks draw on: the offscreen one, unless QT_QPA_PLATFORM names
// another (e.g. "xcb" for a real X server or one of xvfb-run). The platform is named in the
// context printed before the figures.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>

namespace bench {

// Made first thing in main, before the application object.
inline void OffscreenUnlessAsked() {
    const char* asked = std::getenv("QT_QPA_PLATFORM");
    if (!asked || !*asked) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

inline void AddPlatformContext() {
    benchmark::AddCustomContext("qt_platform", QGuiApplication::platformName().toStdString());
}

}  // namespace bench
