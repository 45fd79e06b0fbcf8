/*
 * Reads the seconds an averaging-time item names and converts them to a sample count at a given
 * interval.
 */
#include "averaging_time.h"

#include <charconv>

namespace plotwick {

int AveragingSeconds(const rtl::AnsiString& itemText) {
    const rtl::AnsiString text = rtl::Trim(itemText);
    int seconds = 0;
    // A sign or a word first leaves 0.
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (error != std::errc()) seconds = 0;
    }
    if (text.find("min") != rtl::AnsiString::npos) seconds *= 60;
    return seconds;
}

std::int32_t WindowTicksFor(int seconds, int intervalMs) {
    // 45 s at 500 ms: 45 / 0.5 gives 90 samples.
    return static_cast<std::int32_t>(seconds / (intervalMs * 0.001));
}

}  // namespace plotwick
