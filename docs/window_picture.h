#pragma once
/// @file
/// Taking the picture of a program's window for the instructions: the real window, on the
/// offscreen platform, with the simulated counter, a clock that moves only when told, the default
/// settings in a throw-away home folder and US English regional settings, so that the picture
/// comes out the same on every build.

#include <QWidget>
#include <functional>
#include <memory>

#include "manual_clock.h"
#include "services.h"
#include "simulated.h"

namespace pictures {

/// Each sample of the programs comes this many milliseconds after the last.
inline constexpr std::uint32_t kSampleMs = 3000;

/// Fails the picture, naming the box: a box means the window is not in the state to show.
class FailingBoxes : public ui::Boxes {
  public:
    void showMessage(const rtl::AnsiString& text) override;
    bool confirm(const rtl::AnsiString& text) override;
    void showError(const rtl::AnsiString& text) override;
};

class NoDialogs : public ui::FileDialogs {
  public:
    bool openFile(ui::FileDialogOptions&) override { return false; }
    bool saveFile(ui::FileDialogOptions&) override { return false; }
};

class NoShell : public os::Shell {
  public:
    void open(const std::string&) override {}
};

class SilentTone : public os::Tone {
  public:
    void play(int, int) override {}
};

/// One simulated counter (the one VELNOR_D2XX=sim gives, with a fixed seed) on a clock of its
/// own, starting on 14 March 2026 at 9:30, and the services the window is given. The boxes are
/// also the application's error boxes while the bench lives.
struct Bench {
    Bench();
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    os::ManualClock clock;
    d2xx::SimulatedDriver driver;
    FailingBoxes boxes;
    NoDialogs dialogs;
    NoShell shell;
    SilentTone tone;

    /// The services a window is given.
    ui::Services services() { return {boxes, dialogs, shell, tone, clock}; }
};

/// Builds the window in the state to show; null when it could not be brought there.
using MakeWindow = std::function<std::unique_ptr<QWidget>(Bench& bench)>;

/// The program `PROGRAM OUTPUT.png`: makes the window with the application title given and saves
/// its picture. Returns the exit code: 0 when the picture was saved.
int TakePicture(int argc, char** argv, const char* title, const MakeWindow& makeWindow);

}  // namespace pictures
