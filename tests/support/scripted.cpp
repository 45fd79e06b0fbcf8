#include "scripted.h"

#include <QEventLoop>
#include <QTimer>

namespace ui::testing {

Application& application() {
    static int argc = 1;
    static char name[] = "velnor-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: an application object torn down by the exit handlers, after Qt's own
    // globals, crashes the test program.
    static Application* app = [] {
        auto* made = new Application(argc, argv);
        made->setApplicationTitle("Test");
        return made;
    }();
    return *app;
}

void ScriptedBoxes::showMessage(const rtl::AnsiString& text) {
    open(BoxKind::Message, text);
}

bool ScriptedBoxes::confirm(const rtl::AnsiString& text) {
    const bool yes = !answers.empty() && answers.front();
    if (!answers.empty()) answers.pop_front();
    open(BoxKind::Confirm, text);
    return yes;
}

void ScriptedBoxes::showError(const rtl::AnsiString& text) {
    open(BoxKind::Error, text);
}

std::vector<rtl::AnsiString> ScriptedBoxes::texts(BoxKind kind) const {
    std::vector<rtl::AnsiString> result;
    for (const ShownBox& box : shown) {
        if (box.kind == kind) result.push_back(box.text);
    }
    return result;
}

void ScriptedBoxes::open(BoxKind kind, const rtl::AnsiString& text) {
    shown.push_back({kind, text});
    if (whileOpen) whileOpen();
}

bool RunNestedLoopUntil(const std::function<bool()>& done, int deadlineMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer look;
    look.setInterval(2);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    look.start();
    deadline.start(deadlineMs);
    loop.exec();
    return done();
}

bool ScriptedDialogs::openFile(FileDialogOptions& options) {
    return answer(options);
}

bool ScriptedDialogs::saveFile(FileDialogOptions& options) {
    return answer(options);
}

bool ScriptedDialogs::answer(FileDialogOptions& options) {
    opened.push_back(options);
    if (answers.empty()) return false;
    const Answer next = answers.front();
    answers.pop_front();
    if (!next.path) return false;
    options.fileName = *next.path;
    if (next.filterIndex != 0) options.filterIndex = next.filterIndex;
    return true;
}

void RecordingTone::play(int frequencyHz, int durationMs) {
    played.push_back({frequencyHz, durationMs});
    if (whilePlaying) whilePlaying();
}

ScriptedSeams::ScriptedSeams() : previousErrorBoxes_(Application::errorBoxes()) {
    Application::setErrorBoxes(&boxes);
}

ScriptedSeams::~ScriptedSeams() {
    Application::setErrorBoxes(previousErrorBoxes_);
}

d2xx::SimBridge CounterBridge(std::int32_t port, std::vector<std::uint8_t> config) {
    d2xx::SimBridge bridge;
    bridge.port = port;
    bridge.serial = "VN00000" + std::to_string(port);
    bridge.config = std::move(config);
    return bridge;
}

}  // namespace ui::testing
