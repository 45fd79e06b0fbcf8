/*
 * Tests the parsers that turn typed text into a span, an alarm level or an axis maximum, each
 * returning no value when the text is refused, and the rule that decides whether a reading raises
 * the alarm. The parsers follow the process-wide rtl format settings, so the fixture sets a point
 * as the decimal separator for each test and restores the default settings afterward.
 */
#include "typed_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using plotwick::AboveAlarmLevel;
using plotwick::TypedAlarmLevel;
using plotwick::TypedSpan;
using plotwick::TypedYMax;

// One typed text and what the parser must return for it; std::nullopt means the text is refused.
struct Typed {
    std::string text;
    std::optional<double> value;
};

// Default format settings with only the decimal separator changed.
rtl::FormatSettings WithSeparator(char separator) {
    rtl::FormatSettings settings;
    settings.decimalSeparator = separator;
    return settings;
}

class TypedValues : public ::testing::Test {
  protected:
    // Setting the separator in the constructor and resetting it in the destructor keeps one test's
    // separator, such as the comma at 598, from reaching the next test.
    TypedValues() { rtl::setFormatSettings(WithSeparator('.')); }
    ~TypedValues() override { rtl::setFormatSettings(rtl::FormatSettings{}); }
};

// Takes a plain function pointer so that any of the three parsers, which share this signature, can
// be checked. The optionals are compared exactly, so rounded results must equal the double
// literals.
void ExpectReads(std::optional<double> (*read)(const rtl::AnsiString&),
                 const std::vector<Typed>& cases) {
    for (const Typed& c : cases) {
        SCOPED_TRACE("typed '" + c.text + "'");
        EXPECT_EQ(read(c.text), c.value);
    }
}

// Rounding comes before the check that the span is above zero. "0.005" rounds to 0.01 and is kept,
// while "0.004" rounds to 0 and is refused. "1.235" becomes 1.24. Surrounding blanks are allowed,
// but trailing text, NaN, infinity and "1e400", which overflows a double, are refused.
TEST_F(TypedValues, SpansAreRoundedToHundredthsAndMustStayAboveZero) {
    ExpectReads(TypedSpan, {{"24", 24.0},
                            {"1.234", 1.23},
                            {"1.235", 1.24},
                            {" 0.5 ", 0.5},
                            {"2e1", 20.0},
                            {"0.005", 0.01},
                            {"0.004", std::nullopt},
                            {"0", std::nullopt},
                            {"-5", std::nullopt},
                            {"", std::nullopt},
                            {"abc", std::nullopt},
                            {"1.2.3", std::nullopt},
                            {"12 h", std::nullopt},
                            {"1e300", 1e300},
                            {"1e400", std::nullopt},
                            {"nan", std::nullopt},
                            {"inf", std::nullopt}});
}

// Rounding is to thousandths: "2.34567" becomes 2.346. "0.0004" rounds to 0 and is refused, while
// "0.0005" becomes 0.001.
TEST_F(TypedValues, AlarmLevelsAreRoundedToThousandthsAndMustStayAboveZero) {
    ExpectReads(TypedAlarmLevel, {{"2.34567", 2.346},
                                  {"1", 1.0},
                                  {"0.0005", 0.001},
                                  {"0.0004", std::nullopt},
                                  {"-5", std::nullopt},
                                  {"high", std::nullopt},
                                  {"", std::nullopt},
                                  {"1e400", std::nullopt},
                                  {"NaN", std::nullopt},
                                  {"-inf", std::nullopt}});
}

// The axis maximum is not rounded, so "0.0004" stays 0.0004. Only a finite value above zero is
// taken.
TEST_F(TypedValues, TheAxisMaximumIsTakenAsTypedAndMustBeAboveZero) {
    ExpectReads(TypedYMax, {{"2.5", 2.5},
                            {"0.0004", 0.0004},
                            {"1e-3", 0.001},
                            {"0", std::nullopt},
                            {"-2.5", std::nullopt},
                            {"", std::nullopt},
                            {"Auto", std::nullopt},
                            {"1e400", std::nullopt},
                            {"nan", std::nullopt},
                            {"INF", std::nullopt}});
}

// Under a comma separator, spans and alarm levels accept either a comma or a point, but "1,2.3",
// which mixes the two, is refused.
TEST_F(TypedValues, UnderACommaLocaleAPointIsStillReadWhereTheProgramWritesOne) {
    rtl::setFormatSettings(WithSeparator(','));
    ExpectReads(TypedSpan, {{"1,234", 1.23}, {"48.00", 48.0}, {"1,2.3", std::nullopt}});
    ExpectReads(TypedAlarmLevel, {{"2,34567", 2.346}, {"1.000", 1.0}});
    // The axis maximum is shown in the regional notation and read back in it alone.
    ExpectReads(TypedYMax, {{"2,5", 2.5}, {"2.5", std::nullopt}});
}

TEST(AlarmRule, OnlyAReadingStrictlyAboveAnEnabledLevelRaisesIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        bool enabled;
        double reading;
        bool above;
    };
    for (const Case& c : std::vector<Case>{{true, 1.001, true},
                                           {true, 1.0, false},
                                           {true, 0.9, false},
                                           {false, 5.0, false},
                                           {true, nan, false}}) {
        SCOPED_TRACE(c.reading);
        EXPECT_EQ(AboveAlarmLevel(c.enabled, c.reading, 1.0), c.above);
    }
}

}  // namespace
