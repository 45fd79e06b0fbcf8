/*
 * Reads numbers typed by the user. StrToFloatOrPoint accepts either a point or the regional
 * separator. RoundedTo rounds a value by writing and rereading its fixed text. The typed-value
 * readers accept only results above zero and turn a conversion error into no value.
 */
#include "typed_values.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace plotwick {
namespace {

std::optional<double> RoundedAboveZero(const rtl::AnsiString& text, int decimals) {
    try {
        const double rounded = RoundedTo(StrToFloatOrPoint(text), decimals);
        if (rounded > 0) return rounded;
    } catch (const rtl::EConvertError&) {
    }
    return std::nullopt;
}

}  // namespace

double StrToFloatOrPoint(const rtl::AnsiString& text) {
    const char separator = rtl::formatSettings().decimalSeparator;
    // With a regional comma, "1.5" has no comma, so its point is replaced and "1,5" is parsed. A
    // text already holding the separator is parsed as it stands.
    if (separator == '.' || text.find(separator) != rtl::AnsiString::npos) {
        return rtl::StrToFloat(text);
    }
    rtl::AnsiString regional = text;
    std::replace(regional.begin(), regional.end(), '.', separator);
    return rtl::StrToFloat(regional);
}

// When from_chars cannot read the fixed text, the unrounded value is returned unchanged.
double RoundedTo(double value, int decimals) {
    const rtl::AnsiString fixed = rtl::FixedText(value, decimals);
    double rounded = value;
    std::from_chars(fixed.data(), fixed.data() + fixed.size(), rounded);
    return rounded;
}

std::optional<double> TypedSpan(const rtl::AnsiString& text) {
    return RoundedAboveZero(text, 2);
}

std::optional<double> TypedAlarmLevel(const rtl::AnsiString& text) {
    return RoundedAboveZero(text, 3);
}

// Unlike the span and the alarm level, this reads with the regional separator only and does no
// rounding.
std::optional<double> TypedYMax(const rtl::AnsiString& text) {
    try {
        const double maximum = rtl::StrToFloat(text);
        if (maximum > 0) return maximum;
    } catch (const rtl::EConvertError&) {
    }
    return std::nullopt;
}

}  // namespace plotwick
