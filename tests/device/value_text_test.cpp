/*
 * Checks how the counter turns a count rate into display text: the value in each display unit, the
 * over-range mark, units outside the table, the unit names and the elapsed-time text. Most tests
 * set the counter's cpm, dead time, sensitivity and units fields directly and read the result, so
 * nothing is opened on the simulated driver. The last test switches to a decimal-comma locale and
 * regional setting, and checks that value and elapsed texts still use a point.
 */
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "counter.h"
#include "display_units.h"
#include "manual_clock.h"
#include "rtl.h"
#include "simulated.h"

namespace {

using d2xx::SimulatedDriver;

// Counter over a simulated driver with no bridges; textIn sets the unit field and then reads
// ValueText, so each call shows the text for that unit alone.
struct ValueTextTest : ::testing::Test {
    os::ManualClock clock;
    SimulatedDriver driver{clock};
    TCounter counter{driver, clock};

    std::string textIn(std::uint8_t unit) {
        counter.units = unit;
        return counter.ValueText();
    }
};

struct ReadingCase {
    const char* name;
    double cpm;
    double deadTime;
    std::array<const char*, kDisplayUnitCount> texts;  // one for each unit of the table
};

// With sensitivity 1000, unit 2 is the compensated cpm divided by 1000, unit 3 is unit 2 times
// 1000, and unit 4 is unit 2 times 10. Compensation at 90 µs: 1500 cpm is 25 counts/s, and
// 25/(1−25×90e-6) ≈ 25.056/s ≈ 1503.4 cpm. Beyond the pole, 700000 cpm is about 11667/s, and
// 11667×90e-6 = 1.05 > 1, so the result turns negative: 11667/(−0.05)×60 ≈ −14000000.
TEST_F(ValueTextTest, ReadingsInEveryUnit) {
    const ReadingCase cases[] = {
        {"compensated", 1500, 0.00009, {"1500.0", "1503.4", "1.503", "1503", "15.03"}},
        {"no dead time", 1500, 0.0, {"1500.0", "1500.0", "1.500", "1500", "15.00"}},
        {"beyond the pole",
         700000,
         0.00009,
         {"700000.0", "-14000000.0", "-14000.000", "-14000000", "-140000.00"}},
        {"no counts", 0, 0.00009, {"0.0", "0.0", "0.000", "0", "0.00"}},
    };
    for (const ReadingCase& c : cases) {
        SCOPED_TRACE(c.name);
        counter.cpm = c.cpm;
        counter.deadTime = c.deadTime;
        counter.sensitivity = 1000.0;
        for (std::uint8_t unit = 0; unit < kDisplayUnitCount; ++unit) {
            ASSERT_NE(c.texts[unit], nullptr) << "no text given for unit " << int(unit);
            EXPECT_EQ(textIn(unit), c.texts[unit]) << "unit " << int(unit);
            // The argument does not change the text: it comes from cpm and the current unit.
            EXPECT_EQ(counter.ValueText(12345.0), c.texts[unit]) << "unit " << int(unit);
            // Value is ConvertValue of the stored cpm in the current unit, and its argument is
            // ignored as well.
            EXPECT_EQ(counter.Value(), counter.ConvertValue(c.cpm, unit));
            EXPECT_EQ(counter.Value(99.0), counter.Value());
        }
    }
}

TEST_F(ValueTextTest, ConversionsFollowTheUnits) {
    counter.deadTime = 0.0;
    counter.sensitivity = 800.0;
    // With no dead time, units 0 and 1 agree. Sensitivity 800 makes 1600 cpm equal 2 in unit 2.
    EXPECT_EQ(counter.ConvertValue(1600, 0), 1600.0);
    EXPECT_EQ(counter.ConvertValue(1600, 1), 1600.0);
    EXPECT_EQ(counter.ConvertValue(1600, 2), 2.0);
    EXPECT_EQ(counter.ConvertValue(1600, 3), 2000.0);
    EXPECT_EQ(counter.ConvertValue(1600, 4), 20.0);
    counter.deadTime = 0.0001;
    EXPECT_EQ(counter.ConvertValue(1600, 0), 1600.0);  // never compensated
}

// A cpm of −1 is the over-range mark. ConvertValue passes it through unchanged for every unit,
// including units outside the table, and every text path shows OVERRANGE.
TEST_F(ValueTextTest, OverRangeMarkInEveryUnit) {
    counter.cpm = -1.0;
    counter.sensitivity = 1000.0;
    counter.deadTime = 0.00009;
    std::vector<int> units;
    for (int unit = 0; unit < kDisplayUnitCount; ++unit) units.push_back(unit);
    units.insert(units.end(), {kDisplayUnitCount, 128, 255});
    for (int unit : units) {
        const auto u = static_cast<std::uint8_t>(unit);
        EXPECT_EQ(counter.ConvertValue(-1.0, u), -1.0) << unit;
        EXPECT_EQ(textIn(u), "OVERRANGE") << unit;
        EXPECT_EQ(counter.FormatValue(-1.0), "OVERRANGE") << unit;
    }
}

// Units from kDisplayUnitCount upward give a NaN value and "?" for both the value and the unit
// name.
TEST_F(ValueTextTest, UnitOutsideTheTableReadsAsUnknown) {
    counter.cpm = 1500;
    counter.sensitivity = 1000.0;
    for (int unit : {int(kDisplayUnitCount), 200, 255}) {
        counter.units = static_cast<std::uint8_t>(unit);
        EXPECT_TRUE(std::isnan(counter.Value())) << unit;
        EXPECT_EQ(counter.ValueText(), "?") << unit;
        EXPECT_EQ(counter.FormatValue(0.0), "?") << unit;
        EXPECT_EQ(counter.ValueText() + " " + counter.UnitsText(), "? ?") << unit;
    }
}

// 60 cpm is 1 count/s, and with a 1 s dead time the denominator 1−1×1 is zero. The test only
// requires a huge or infinite result, not a crash or an exception.
TEST_F(ValueTextTest, ThePoleItselfGivesAnUnboundedReadingWithoutFailing) {
    counter.sensitivity = 1000.0;
    counter.deadTime = 1.0;  // 60 cpm is one count per dead time
    const double c = counter.ConvertValue(60.0, 1);
    EXPECT_TRUE(std::isinf(c) || std::fabs(c) > 1e15) << c;
}

// UnitsText(int) keeps only the low byte: 256 reads as 0, 258 as 2, and −252 as 4. Both −1 and
// 0x7FFFFFFF become 255, which is out of the table.
TEST(UnitsName, NamesAndLowByte) {
    os::ManualClock clock;
    SimulatedDriver driver(clock);
    TCounter counter(driver, clock);
    const struct {
        int unit;
        const char* name;
    } cases[] = {
        {0, "CPM (uncomp)"}, {1, "CPM"},
        {2, "mR/hr"},        {3, "\xB5R/hr"},
        {4, "\xB5Sv/hr"},    {kDisplayUnitCount, "?"},
        {-1, "?"},           {256, "CPM (uncomp)"},
        {258, "mR/hr"},      {255, "?"},
        {0x7FFFFFFF, "?"},   {-252, "\xB5Sv/hr"},
    };
    for (const auto& c : cases) EXPECT_EQ(counter.UnitsText(c.unit), c.name) << c.unit;
    EXPECT_EQ(TCounter::UnitsName(3).size(), 5u);
    EXPECT_EQ(TCounter::UnitsName(4).size(), 6u);
    // A freshly built counter shows unit 2.
    EXPECT_EQ(counter.UnitsText(), "mR/hr");
}

// Days are padded to at least three digits and widen beyond that. The span is rounded to whole
// milliseconds before it is split, so 59.9996 s becomes 60000 ms, which shows as 1m 00s. Negative
// and NaN spans show zero.
TEST(ElapsedText, DaysHoursMinutesSeconds) {
    constexpr double kSecond = 1.0 / 86400.0;
    const struct {
        double days;
        const char* text;
    } cases[] = {
        {0.0, "000d:00h:00m:00s"},
        {1.5, "001d:12h:00m:00s"},
        {2 + (3 * 3600 + 4 * 60 + 5) * kSecond, "002d:03h:04m:05s"},
        {(3600 + 59 * 60 + 59.9) * kSecond, "000d:01h:59m:59s"},
        {59.9996 * kSecond, "000d:00h:01m:00s"},  // rounded to whole ms first
        {1000.0, "1000d:00h:00m:00s"},
        {12345.0 + 86399 * kSecond, "12345d:23h:59m:59s"},
        {-0.5, "000d:00h:00m:00s"},
        {std::numeric_limits<double>::quiet_NaN(), "000d:00h:00m:00s"},
    };
    for (const auto& c : cases) EXPECT_EQ(TCounter::ElapsedText(c.days), c.text) << c.days;
}

TEST(ElapsedText, SpansTooLongForMillisecondsStayWellFormed) {
    const std::string infinite = TCounter::ElapsedText(std::numeric_limits<double>::infinity());
    EXPECT_EQ(TCounter::ElapsedText(1e300), infinite);
    EXPECT_EQ(TCounter::ElapsedText(std::numeric_limits<double>::max()), infinite);
    // 9e18 ms / 86400000 ≈ 104166666666.67 days. The fraction of a day, 0.666…×24, gives exactly
    // 16 h.
    EXPECT_EQ(infinite, "104166666666d:16h:00m:00s");  // clamped to 9e18 ms
    EXPECT_EQ(TCounter::ElapsedText(-std::numeric_limits<double>::infinity()), "000d:00h:00m:00s");
}

// The run time's own number formatting follows the process locale; the value texts must not.
TEST(ValueTextLocale, DecimalPointStaysUnderACommaLocale) {
    // The current locale is saved so it can be restored, then names are tried until one reports
    // ',' as its decimal point.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
                             "nl_NL.UTF-8", "ru_RU.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
            comma = name;
            break;
        }
    }
    // The locale is restored before skipping, because GTEST_SKIP returns from the test.
    if (!comma) {
        std::setlocale(LC_ALL, previous.c_str());
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    // The user's regional settings say "," as well.
    rtl::FormatSettings regional = rtl::formatSettings();
    // The earlier regional settings are kept to be put back after the texts are taken.
    const rtl::FormatSettings before = regional;
    regional.decimalSeparator = ',';
    rtl::setFormatSettings(regional);
    os::ManualClock clock;
    SimulatedDriver driver(clock);
    TCounter counter(driver, clock);
    counter.cpm = 1500;
    counter.deadTime = 0.00009;
    counter.sensitivity = 1000.0;
    counter.units = 2;
    const std::string mr = counter.ValueText();
    counter.units = 4;
    const std::string usv = counter.ValueText();
    const std::string elapsed = TCounter::ElapsedText(1.5);
    const std::string general = rtl::FloatToStr(740.4);
    // Both settings are restored before any check, so later tests see the earlier settings even
    // when an expectation here fails.
    rtl::setFormatSettings(before);
    std::setlocale(LC_ALL, previous.c_str());
    // This proves the comma setting was in effect; only then do the dotted value texts show that
    // they ignore it.
    EXPECT_EQ(general, "740,4") << "the regional separator did not take";
    EXPECT_EQ(mr, "1.503") << comma;
    EXPECT_EQ(usv, "15.03") << comma;
    EXPECT_EQ(elapsed, "001d:12h:00m:00s");
}

}  // namespace
