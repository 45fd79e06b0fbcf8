#pragma once
/// @file
/// Scripted stand-ins for the services, for GUI tests: they record what the program showed, opened
/// and sounded, and answer from a script.

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "application.h"
#include "manual_clock.h"
#include "services.h"
#include "simulated.h"

namespace ui::testing {

/// The application object of a test program, made on first use with the title "Test".
Application& application();

enum class BoxKind { Message, Confirm, Error };

struct ShownBox {
    BoxKind kind;
    rtl::AnsiString text;
    bool operator==(const ShownBox&) const = default;
};

/// Records every box. Confirmations take the next scripted answer; with none left the answer is
/// No, the answer that changes nothing.
class ScriptedBoxes : public Boxes {
  public:
    void showMessage(const rtl::AnsiString& text) override;
    bool confirm(const rtl::AnsiString& text) override;
    void showError(const rtl::AnsiString& text) override;

    /// The texts of the boxes of one kind, in order.
    std::vector<rtl::AnsiString> texts(BoxKind kind) const;

    std::vector<ShownBox> shown;
    std::deque<bool> answers;
    /// Runs while each box is open, after it has been recorded: the place for timer ticks that
    /// a modal box lets through.
    std::function<void()> whileOpen;

  private:
    void open(BoxKind kind, const rtl::AnsiString& text);
};

/// Runs a nested event loop, as an open modal box does, until @p done holds (looked at every few
/// milliseconds) or @p deadlineMs have passed. True when @p done held.
bool RunNestedLoopUntil(const std::function<bool()>& done, int deadlineMs);

/// Answers file dialogs from a queue: a path chooses that file (and the filter, when not 0),
/// nothing cancels. An empty queue cancels.
class ScriptedDialogs : public FileDialogs {
  public:
    struct Answer {
        std::optional<rtl::AnsiString> path;
        int filterIndex = 0;
    };

    bool openFile(FileDialogOptions& options) override;
    bool saveFile(FileDialogOptions& options) override;

    void choose(const rtl::AnsiString& path, int filterIndex = 0) {
        answers.push_back({path, filterIndex});
    }
    void cancel() { answers.push_back({}); }

    std::deque<Answer> answers;
    /// The options each dialog was opened with, open and save dialogs alike.
    std::vector<FileDialogOptions> opened;

  private:
    bool answer(FileDialogOptions& options);
};

class RecordingShell : public os::Shell {
  public:
    void open(const std::string& target) override { opened.push_back(target); }
    std::vector<std::string> opened;
};

class RecordingTone : public os::Tone {
  public:
    struct Played {
        int frequencyHz;
        int durationMs;
        bool operator==(const Played&) const = default;
    };
    void play(int frequencyHz, int durationMs) override;

    std::vector<Played> played;
    /// Runs while each tone plays, after it has been recorded.
    std::function<void()> whilePlaying;
};

/// A counter on COM port `port` with the given configuration block, counting nothing until a
/// test scripts its counts.
d2xx::SimBridge CounterBridge(
    std::int32_t port = 3, std::vector<std::uint8_t> config = d2xx::SimulatedDriver::makeConfig());

/// Scripted boxes, dialogs, shell, tone, a manual clock and a simulated driver (no bridges until
/// a test adds them), for the windows under test. The boxes are also the application's error
/// boxes while it lives; the ones in force before come back on destruction.
class ScriptedSeams {
  public:
    ScriptedSeams();
    ~ScriptedSeams();
    ScriptedSeams(const ScriptedSeams&) = delete;
    ScriptedSeams& operator=(const ScriptedSeams&) = delete;

    /// The services a window under test is given.
    Services services() { return {boxes, dialogs, shell, tone, clock}; }

    ScriptedBoxes boxes;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    RecordingTone tone;
    os::ManualClock clock;
    d2xx::SimulatedDriver driver{clock};

  private:
    Boxes* previousErrorBoxes_;
};

}  // namespace ui::testing
