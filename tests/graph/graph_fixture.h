#pragma once
// Plotwick's main window on the offscreen platform, with scripted boxes, clock and counters and
// the regional settings of US English.

#include <gtest/gtest.h>

#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "form_main.h"
#include "scratch.h"
#include "scripted.h"
#include "simulated.h"
#include "ui_form_main.h"

namespace graph_test {

using Texts = std::vector<std::string>;

using ui::testing::CounterBridge;

/// 1 March 2024 at the given time of day.
rtl::TDateTime March1At(int hour, int minute, int second);

class GraphTest : public ::testing::Test {
  protected:
    GraphTest();
    ~GraphTest() override;

  public:
    /// Builds the window with the counters attached so far.
    void Start();
    Ui::TFormMain& Form() { return window->form(); }
    TCounter& Link() { return window->counterLink(); }
    /// One sampling tick, 3000 ms after the last, with `counts` waiting on counter 0.
    void Tick(std::uint32_t counts);
    bool Connected() { return window->countTimer().isActive(); }
    /// Starts with two counters (so nothing connects), takes the display unit, then connects to
    /// the first.
    void ConnectInUnit(int unit);
    std::string Text(const QWidget* widget);
    std::string Caption(const QAbstractButton* button);
    std::string Reading();
    Texts Boxes(ui::testing::BoxKind kind = ui::testing::BoxKind::Message) {
        return seams.boxes.texts(kind);
    }
    Texts Lines(const ui::Memo* memo) { return memo->lines(); }

    /// The folders the window's settings and the seal key live in, on a temporary folder that
    /// also stands as the home folder.
    std::string ConfigHome() const;
    std::string DataHome() const;

    ui::testing::ScriptedSeams seams;
    std::unique_ptr<plotwick::TFormMain> window;

  private:
    scratch::Home home_;
};

}  // namespace graph_test
