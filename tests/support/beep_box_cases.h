#pragma once
/// @file
/// What the beep box of either window meets while connected: a counter without a speaker, and
/// one whose speaker call fails.

#include <cstdint>

namespace ui::testing {

struct BeepBoxCase {
    const char* name;
    std::uint8_t detects;  ///< the detector flags of the counter's block
    bool callFails;        ///< the speaker call fails once
    const char* box;
    bool staysConnected;
};

inline constexpr BeepBoxCase kBeepBoxCases[] = {
    {"no speaker", 0x04, false, "Error: Device does not have a speaker.", true},
    {"the speaker call fails", 0x84, true, "Error: Failed to set beep", false},
};

}  // namespace ui::testing
