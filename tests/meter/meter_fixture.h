#pragma once
// The meter's window on the offscreen platform, with scripted boxes, clock and counters, and its
// settings in a key file of a temporary configuration folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "meter_window.h"
#include "scratch.h"
#include "scripted.h"
#include "simulated.h"
#include "ui_meter_window.h"

namespace meter_test {

using ui::testing::CounterBridge;

class MeterTest : public ::testing::Test {
  protected:
    MeterTest();
    ~MeterTest() override;

  public:
    void Start();
    /// Destroys the window, as the program's end does.
    void Exit() { window.reset(); }
    Ui::MeterWindow& Form() { return window->form(); }
    /// One sampling tick, 3000 ms after the last, with `counts` waiting on counter 0.
    void Tick(std::uint32_t counts);
    std::string Reading();
    bool Connected();
    /// The speaker state of a bridge as last switched.
    bool SpeakerOn(std::size_t bridge) const;

    void StoreInteger(const std::string& name, std::int32_t value);
    void StoreString(const std::string& name, const std::string& value);
    std::optional<std::int32_t> StoredInteger(const std::string& name);
    /// Makes the settings folder impossible to create, so every write of the key fails.
    void RefuseWrites();

    ui::testing::ScriptedSeams seams;
    std::unique_ptr<dialwick::TFormMain> window;

  private:
    scratch::Home home_;
};

}  // namespace meter_test
