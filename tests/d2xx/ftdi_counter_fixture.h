#pragma once
/// @file
/// The counter on the driver of real bridges, on the emulated USB bus: what the windows get.

#include "counter.h"
#include "fake_usb.h"
#include "ftdi_fixture.h"
#include "manual_clock.h"
#include "simulated.h"

namespace ftditesting {

/// A counter whose block has no dead time, so that it reads within its range up to 600,000
/// counts per minute.
inline fakeusb::BridgeSetup fastCounterSetup() {
    fakeusb::BridgeSetup bridgeSetup = counterSetup();
    bridgeSetup.userArea = d2xx::SimulatedDriver::makeConfig(1000, 1000, 0, 0x84);
    return bridgeSetup;
}

class CounterOnFakeBusTest : public FakeBusTest {
  protected:
    os::ManualClock clock;
    TCounter counter{driver(), clock};

    /// Time passes for the counter and on the bus alike.
    void wait(double ms) {
        fakeusb::advance(ms);
        clock.advance(static_cast<std::uint32_t>(ms));
    }

    /// The counts that may still be on their way at a poll: two latency periods' worth.
    static double onTheWay(fakeusb::BridgeId bridge, double perMinute) {
        return perMinute / 60000 * 2 * fakeusb::latencyMs(bridge) + 1;
    }

    void TearDown() override {
        if (counter.isOpen) counter.Close();
        FakeBusTest::TearDown();
    }
};

}  // namespace ftditesting
