/*
 * Checks the rtl helpers: printf-style number texts, the general float formatter and parser,
 * integer parsing, Trim, StringList bounds, date-time encoding, decoding and texts, and regional
 * settings read from the C library. Tests that change the global format settings derive from
 * WithSettings, whose TearDown puts default settings back so each test starts from the US
 * defaults. Tests that need a decimal-comma locale ask germanLocale, which finds an installed
 * German locale or builds one with localedef once per process; they skip when neither works.
 * ProcessLocale and EnvironmentVariable keep process-wide changes to one test.
 */
#include "rtl.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "scratch.h"

using namespace rtl;

namespace {

// Uses newlocale rather than setlocale, so probing a name never changes the process locale; a name
// the C library cannot load gives false.
bool hasCommaRadix(const std::string& name) {
    const locale_t loc = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return false;
    // RADIXCHAR is the locale's decimal separator; it is copied into a std::string before
    // freelocale, which may invalidate the returned pointer.
    const bool comma = std::string(nl_langinfo_l(RADIXCHAR, loc)) == ",";
    freelocale(loc);
    return comma;
}

// A German locale: an installed one, or one compiled into a temporary directory from the
// system's locale sources. Empty when neither is possible.
const std::string& germanLocale() {
    // The lambda runs only at the first call and its result is cached for the process, so
    // localedef runs at most once.
    static const std::string name = [] {
        // The first name whose decimal separator is a comma wins, so an installed locale is
        // preferred over building one.
        for (const char* candidate : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (hasCommaRadix(candidate)) return std::string(candidate);
        }
        // One directory per process: test programs may run side by side.
        const std::string dir = testing::TempDir() + "rtl-locales-" + std::to_string(getpid());
        // The command fails as a whole if mkdir or localedef fails, and localedef's output is
        // discarded; a nonzero status leaves the name empty so callers skip.
        const std::string command = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" +
                                    dir + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return std::string();
        // An atexit callback cannot capture, so the directory is copied into a function-local
        // static the captureless lambda can reach.
        static const std::string madeDir = dir;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(madeDir, ignored);
        });
        // LOCPATH points the C library at the built locale data; it is set before the probe below,
        // which would otherwise not find de_DE.UTF-8.
        setenv("LOCPATH", dir.c_str(), 1);
        return hasCommaRadix("de_DE.UTF-8") ? std::string("de_DE.UTF-8") : std::string();
    }();
    return name;
}

// Switches the process locale for one test and puts the "C" locale back afterwards.
class ProcessLocale {
  public:
    explicit ProcessLocale(const std::string& name) {
        // setlocale returns null for a locale it cannot load; active_ records this so the test can
        // assert the switch.
        active_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    }
    // Restores "C" rather than the earlier locale, so the rest of the program is expected to run
    // under "C".
    ~ProcessLocale() { std::setlocale(LC_ALL, "C"); }
    bool active() const { return active_; }

  private:
    bool active_ = false;
};

// Sets an environment variable for one test and restores its old state afterwards.
class EnvironmentVariable {
  public:
    EnvironmentVariable(const char* name, const char* value) { environment_.set(name, value); }

  private:
    scratch::Environment environment_;
};

// The tests treat default-constructed settings as the US ones, for example "3/14/2012 2:05:33 PM".
FormatSettings usSettings() {
    return FormatSettings{};
}

FormatSettings settingsWith(char decimalSeparator) {
    FormatSettings s;
    s.decimalSeparator = decimalSeparator;
    return s;
}

// Sets only the fields that differ from the defaults; the 24-hour pattern has no AMPM part, so the
// AM and PM strings are not used.
FormatSettings germanSettings() {
    FormatSettings s;
    s.decimalSeparator = ',';
    s.dateSeparator = '.';
    s.shortDateFormat = "dd.MM.yyyy";
    s.longTimeFormat = "HH:mm:ss";
    return s;
}

class WithSettings : public testing::Test {
  protected:
    // setFormatSettings changes state every test shares; TearDown also runs after a failed
    // assertion, so defaults come back either way.
    void TearDown() override { setFormatSettings(FormatSettings{}); }
};

// A date is a whole day count and a time a fraction of a day, so the two are simply added;
// at(1900, 1, 1, 12) is 2.0 + 0.5 = 2.5.
TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

}  // namespace

// ---- printf-style number texts ----

struct FixedCase {
    double value;
    int decimals;
    const char* text;
};

TEST(FixedText, RoundsAndSignsLikePrintf) {
    // The cases pin printf's "%.*f": the stored binary value decides ties, an exact half rounds to
    // even, a carry can add a digit (9.9996 to "10.000") and negative zero keeps its sign.
    const FixedCase cases[] = {
        {0.0, 3, "0.000"},
        {740.4, 1, "740.4"},
        {600.0, 0, "600"},
        {1.5, 0, "2"},
        {2.5, 0, "2"},  // an exact tie rounds to even
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {1.005, 2, "1.00"},  // 1.005 is stored just below the tie
        {2.675, 2, "2.67"},
        {0.0005, 3, "0.001"},
        {9.9996, 3, "10.000"},
        {-1.25, 1, "-1.2"},
        {-3.14159, 3, "-3.142"},
        {-0.04, 1, "-0.0"},
        {-0.0, 2, "-0.00"},
        {1e20, 2, "100000000000000000000.00"},
        {123456789.987654321, 4, "123456789.9877"},
        {0.1, 20, "0.10000000000000000555"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FixedText(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
    }
}

TEST(FixedText, AgreesWithTheCLibraryOverManyValues) {
    double value = 1e-6;
    // The value grows by 1.0173 and flips sign each step, so 2000 steps span from 1e-6 to about
    // 8e8 in magnitude, since 1.0173^2000 is about 7.9e14.
    for (int i = 0; i < 2000; ++i, value *= -1.0173) {
        for (int decimals : {0, 1, 2, 3, 6}) {
            char expected[400];
            std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
            ASSERT_EQ(FixedText(value, decimals), expected) << value << " with " << decimals;
        }
    }
}

TEST(FixedText, LargestValueFitsWhole) {
    const std::string text = FixedText(std::numeric_limits<double>::max(), 2);
    // DBL_MAX has 309 integer digits; ".00" adds three, so the text is 312 characters with no
    // exponent and nothing cut.
    EXPECT_EQ(text.size(), 309u + 3u);
    EXPECT_EQ(text.substr(text.size() - 3), ".00");
}

TEST(Format, WritesPrintfFormats) {
    EXPECT_EQ(Format("%03d", 7), "007");
    // Zero padding counts the sign within the width, so -7 under "%03d" gives "-07".
    EXPECT_EQ(Format("%03d", -7), "-07");
    EXPECT_EQ(Format("%.3f mR/hr", 0.0125), "0.013 mR/hr");
    // 3.25 is exact, so "%5.1f" meets a true tie and rounds to even, giving "3.2" padded to five
    // characters.
    EXPECT_EQ(Format("%5.1f|%-4d|%s", 3.25, 42, "x"), "  3.2|42  |x");
    EXPECT_EQ(Format("Unknown format %d", 4), "Unknown format 4");
    // Bytes above 127 pass through "%s" unchanged.
    EXPECT_EQ(Format("%s", "\xB5Sv/hr"), "\xB5Sv/hr");
}

TEST(Format, WritesTextsLongerThanItsFirstBuffer) {
    const std::string longText(1000, 'x');
    // The result needs over a thousand characters, so this checks that a long text comes back
    // whole.
    const std::string result = Format("[%s] %.2f", longText.c_str(), 1.5);
    EXPECT_EQ(result, "[" + longText + "] 1.50");
}

TEST(NumberTexts, StayWithPointUnderACommaProcessLocale) {
    if (germanLocale().empty()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
    ProcessLocale german(germanLocale());
    ASSERT_TRUE(german.active());
    char viaPrintf[32];
    std::snprintf(viaPrintf, sizeof viaPrintf, "%.1f", 740.4);
    // Confirms the C library itself now writes a comma, so the dots expected below show that rtl
    // texts ignore the process locale.
    ASSERT_STREQ(viaPrintf, "740,4") << "the process locale did not switch";

    EXPECT_EQ(FixedText(740.4, 1), "740.4");
    EXPECT_EQ(FixedText(-0.125, 3), "-0.125");
    EXPECT_EQ(Format("%.3f", 1.5), "1.500");
    EXPECT_EQ(Format("%s: %.2f %g", "v", 2.25, 0.5), "v: 2.25 0.5");
    EXPECT_EQ(EListError(3).message(), "List index out of bounds (3)");
    // printf-style texts keep their "." even here; a later printf still sees the process locale.
    std::snprintf(viaPrintf, sizeof viaPrintf, "%.1f", 0.5);
    EXPECT_STREQ(viaPrintf, "0,5");
}

// ---- general float text and parser ----

struct FloatTextCase {
    double value;
    const char* text;
};

TEST_F(WithSettings, FloatToStrGeneralFormatWithPoint) {
    setFormatSettings(settingsWith('.'));
    // The cases show the general format: at most 15 significant digits, trailing zeros dropped,
    // and exponent form once the integer part needs 16 digits or the value is below 1e-4;
    // 999999999999999.9 rounds to 15 digits as 1e15 and so becomes "1E15".
    const FloatTextCase cases[] = {
        {0.0, "0"},
        {600.0, "600"},
        {740.4, "740.4"},
        {1.0, "1"},
        {2.5, "2.5"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {100000000000000.0, "100000000000000"},
        {1e15, "1E15"},
        {999999999999999.9, "1E15"},
        {123456789012345678.0, "1.23456789012346E17"},
        {1e20, "1E20"},
        {0.0001, "0.0001"},
        {0.000123, "0.000123"},
        {0.00001, "1E-5"},
        {1.5e-7, "1.5E-7"},
        {-1.5e-7, "-1.5E-7"},
        {1e-300, "1E-300"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
}

TEST_F(WithSettings, FloatToStrUsesRegionalSeparator) {
    // Only the decimal separator follows the settings; the exponent letter and sign stay the same.
    setFormatSettings(settingsWith(','));
    EXPECT_EQ(FloatToStr(740.4), "740,4");
    EXPECT_EQ(FloatToStr(600.0), "600");
    EXPECT_EQ(FloatToStr(0.0001), "0,0001");
    EXPECT_EQ(FloatToStr(1.5e-7), "1,5E-7");
}

TEST_F(WithSettings, StrToFloatReadsRegionalNumbers) {
    struct Case {
        char separator;
        const char* text;
        double value;
    };
    // Blanks, tabs and CR LF around the number are skipped, a side of the separator may have no
    // digits, and an underflow such as 1e-400 reads as 0 instead of failing.
    const Case cases[] = {
        {'.', "600", 600.0},     {'.', " 740.4 ", 740.4}, {'.', "\t-2.5\r\n", -2.5},
        {'.', "+3", 3.0},        {'.', ".5", 0.5},        {'.', "5.", 5.0},
        {'.', "1E3", 1000.0},    {'.', "1.5e-7", 1.5e-7}, {'.', "2e+2", 200.0},
        {'.', "1e-400", 0.0},    {',', "740,4", 740.4},   {',', "-0,001", -0.001},
        {',', "1,5E-7", 1.5e-7},
    };
    for (const auto& c : cases) {
        setFormatSettings(settingsWith(c.separator));
        EXPECT_DOUBLE_EQ(StrToFloat(c.text), c.value) << c.text;
    }
}

TEST_F(WithSettings, FloatTextReadsBackExactlyToFifteenDigits) {
    for (char separator : {'.', ','}) {
        setFormatSettings(settingsWith(separator));
        for (double value : {740.4, 0.1, 1.0 / 7.0, 12345.678, 6.02214076e23, 1.5e-7, -48.0}) {
            const double back = StrToFloat(FloatToStr(value));
            // FloatToStr keeps 15 digits, so the value read back may differ in later digits; 1/7
            // comes back as 0.142857142857143, about 1.4e-16 off, inside the 1.4e-15 allowed.
            EXPECT_NEAR(back, value, std::fabs(value) * 1e-14) << FloatToStr(value);
        }
    }
}

TEST_F(WithSettings, StrToFloatRefusesOtherTexts) {
    struct Case {
        char separator;
        const char* text;
    };
    // Refused: the other region's separator, repeated signs, hex, inf, nan, overflow such as
    // 1e999, a lone separator or sign, an exponent without digits, and trailing text.
    const Case cases[] = {
        {'.', ""},     {'.', "   "}, {'.', "abc"},   {'.', "1,5"},   {'.', "1.2.3"},
        {'.', "1e"},   {'.', "1e+"}, {'.', "--1"},   {'.', "+-1"},   {'.', "1 2"},
        {'.', "0x10"}, {'.', "inf"}, {'.', "nan"},   {'.', "1e999"}, {'.', "."},
        {'.', "-"},    {'.', "12a"}, {',', "740.4"}, {',', "1,2,3"},
    };
    for (const auto& c : cases) {
        setFormatSettings(settingsWith(c.separator));
        // try and catch rather than EXPECT_THROW so the message can be compared too; a text that
        // does not throw is reported by ADD_FAILURE.
        try {
            StrToFloat(c.text);
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(),
                      std::string("'") + c.text + "' is not a valid floating point value");
        }
    }
}

TEST(StrToInt, ReadsIntegers) {
    EXPECT_EQ(StrToInt("42"), 42);
    EXPECT_EQ(StrToInt(" -7 "), -7);
    EXPECT_EQ(StrToInt("+0"), 0);
    // Both ends of the 32-bit int range read exactly, and "$FF" is read as hexadecimal 255.
    EXPECT_EQ(StrToInt("2147483647"), 2147483647);
    EXPECT_EQ(StrToInt("-2147483648"), std::numeric_limits<int>::min());
    EXPECT_EQ(StrToInt("$FF"), 255);
}

TEST(StrToInt, RefusesOtherTexts) {
    for (const char* text :
         {"", " ", "1.0", "12a", "abc", "2147483648", "-2147483649", "--1", "1 2", "$", "+-3"}) {
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(), std::string("'") + text + "' is not a valid integer value");
        }
    }
}

// ---- texts and lists ----

TEST(Trim, RemovesControlCharactersAndBlanksOnly) {
    // Control bytes and blanks, NUL included, are cut from both ends only; the NUL case is built
    // with an explicit length of 5 because the literal holds a NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"   ", ""},
        {"  a b \t\r\n", "a b"},
        {std::string("\0\x01x\x1F ", 5), "x"},
        {"\xB5Sv/hr\xA0", "\xB5Sv/hr\xA0"},  // code page 1252 bytes above 127 stay
        {"\xB1 1", "\xB1 1"},
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(Trim(text), trimmed);
}

TEST(StringList, AtRefusesPositionsWithoutEntry) {
    StringList list;
    list.add("first");
    list.add("second");
    EXPECT_EQ(list.at(1), "second");
    // Index past the end, negative or far out are all refused, and the message quotes the index as
    // given.
    for (int index : {2, -1, 100}) {
        try {
            list.at(index);
            ADD_FAILURE() << "accepted " << index;
        } catch (const EListError& e) {
            EXPECT_EQ(e.message(), "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
    // After clear even index 0 has no entry.
    list.clear();
    EXPECT_THROW(list.at(0), EListError);
}

TEST(Exceptions, ConvertAndListErrorsAreCaughtAsException) {
    // Both error types are caught through their common Exception base.
    EXPECT_THROW(StrToFloat("x"), Exception);
    EXPECT_THROW(StringList().at(0), Exception);
}

// ---- date-time values ----

TEST(DateTime, EncodesDaysSinceTheOrigin) {
    // Day 0 is 30 Dec 1899, so 31 Dec is 1 and 1 Jan 1900 is 2; 1 Jan of year 1 is -693593 and
    // noon is 0.5.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(2012, 3, 14), 40982.0);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
    EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_DOUBLE_EQ(EncodeTime(6, 0, 0, 0), 0.25);
}

TEST(DateTime, EncodeRefusesImpossibleParts) {
    EXPECT_THROW(EncodeDate(2011, 2, 29), EConvertError);
    // 1900 is divisible by 100 but not 400, so it has no 29 February, while 2000 does.
    EXPECT_THROW(EncodeDate(1900, 2, 29), EConvertError);
    EXPECT_NO_THROW(EncodeDate(2000, 2, 29));
    EXPECT_THROW(EncodeDate(2012, 13, 1), EConvertError);
    // Year 0 is refused, so year 1 is the lowest.
    EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
    // Each part must stay within its range: hour 0 to 23, minute 0 to 59, millisecond 0 to 999.
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
}

TEST(DateTime, DecodeRoundsToWholeMilliseconds) {
    int y, mo, d, h, mi, s, ms;
    const TDateTime value = at(2012, 3, 14, 14, 5, 33, 250);
    DecodeDate(value, y, mo, d);
    DecodeTime(value, h, mi, s, ms);
    EXPECT_EQ((std::vector{y, mo, d, h, mi, s, ms}), (std::vector{2012, 3, 14, 14, 5, 33, 250}));

    // Less than half a millisecond before midnight is the next day at 0:00:00.000.
    const TDateTime nearMidnight = EncodeDate(2012, 3, 14) + (86400000.0 - 0.4) / 86400000.0;
    DecodeDate(nearMidnight, y, mo, d);
    DecodeTime(nearMidnight, h, mi, s, ms);
    EXPECT_EQ((std::vector{y, mo, d, h, mi, s, ms}), (std::vector{2012, 3, 15, 0, 0, 0, 0}));
}

TEST(DateTime, NegativeValuesKeepTheirTimeOfDay) {
    int y, mo, d, h, mi, s, ms;
    // -1.25 decodes as day -1, 29 Dec 1899, with the fraction's magnitude, 0.25, as the time 6:00.
    DecodeDate(-1.25, y, mo, d);
    DecodeTime(-1.25, h, mi, s, ms);
    EXPECT_EQ((std::vector{y, mo, d, h, mi, s, ms}), (std::vector{1899, 12, 29, 6, 0, 0, 0}));
}

TEST(DateTime, ValuesOutsideTheCalendarDoNotBreak) {
    const double inf = std::numeric_limits<double>::infinity();
    // 3e6 days lies past year 9999 and -7e5 before year 1; these, NaN and the infinities must
    // decode to a zero date with a valid time and print without throwing.
    for (double value : {std::nan(""), inf, -inf, 1e300, -1e300, 3e6, -7e5}) {
        // Starting at -1 makes a decoder that leaves an output untouched fail the checks.
        int y = -1, mo = -1, d = -1, h = -1, mi = -1, s = -1, ms = -1;
        DecodeDate(value, y, mo, d);
        DecodeTime(value, h, mi, s, ms);
        EXPECT_EQ((std::vector{y, mo, d}), (std::vector{0, 0, 0})) << value;
        EXPECT_TRUE(h >= 0 && h < 24 && mi >= 0 && s >= 0 && ms >= 0) << value;
        EXPECT_NO_THROW(DateTimeToStr(value));
    }
}

TEST(DateTime, SystemNowIsTheLocalClock) {
    const time_t before = time(nullptr);
    const TDateTime now = SystemNow();
    tm local{};
    localtime_r(&before, &local);
    const TDateTime expected = at(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                  local.tm_hour, local.tm_min, std::min(local.tm_sec, 59));
    // time() is read first, so the window allows one second before it and five after for a slow
    // run.
    EXPECT_GE(now, expected - 1.0 / 86400);
    EXPECT_LT(now, expected + 5.0 / 86400);
}

// ---- date-time texts ----

TEST_F(WithSettings, DateTimeToStrUsesUsDefaults) {
    setFormatSettings(usSettings());
    // A time part appears only when the whole seconds are nonzero, so 999 ms at midnight prints
    // the date alone; hour 0 prints as 12 AM, noon as 12 PM, and "h" and "d" do not pad.
    const std::pair<TDateTime, const char*> cases[] = {
        {at(2012, 3, 14, 14, 5, 33), "3/14/2012 2:05:33 PM"},
        {at(2012, 3, 14), "3/14/2012"},
        {at(2012, 3, 14, 0, 0, 0, 999), "3/14/2012"},  // fractions do not count for the time
        {at(2012, 3, 14, 0, 0, 1), "3/14/2012 12:00:01 AM"},
        {at(2012, 3, 14, 12, 0, 0), "3/14/2012 12:00:00 PM"},
        {at(2012, 3, 14, 23, 59, 59, 999), "3/14/2012 11:59:59 PM"},
        {EncodeDate(2012, 3, 14) + (86400000.0 - 0.4) / 86400000.0, "3/15/2012"},
        {at(2012, 12, 1, 9, 7, 3, 600), "12/1/2012 9:07:03 AM"},
        {EncodeTime(8, 30, 0, 0), "12/30/1899 8:30:00 AM"},
        {-1.25, "12/29/1899 6:00:00 AM"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(DateTimeToStr(value), text);
    EXPECT_EQ(DateToStr(at(2012, 3, 14, 14, 5, 33)), "3/14/2012");
    EXPECT_EQ(TimeToStr(at(2012, 3, 14, 14, 5, 33)), "2:05:33 PM");
    EXPECT_EQ(TimeToStr(at(2012, 3, 14)), "12:00:00 AM");
}

TEST_F(WithSettings, DateTimeToStrFollowsOtherSettings) {
    FormatSettings s = germanSettings();
    setFormatSettings(s);
    // "dd" and "MM" pad to two digits and "HH" is the padded 24-hour clock.
    EXPECT_EQ(DateTimeToStr(at(2012, 3, 4, 4, 5, 6)), "04.03.2012 04:05:06");
    EXPECT_EQ(DateTimeToStr(at(2012, 3, 4, 0, 0, 0)), "04.03.2012");

    s = usSettings();
    // AMPM may come first and prints timeAMString or timePMString; hour 0 shows as 12 under "h".
    s.longTimeFormat = "AMPM h:mm:ss";
    s.timeAMString = "vorm.";
    s.timePMString = "nachm.";
    setFormatSettings(s);
    EXPECT_EQ(DateTimeToStr(at(2012, 3, 4, 0, 5, 6)), "3/4/2012 vorm. 12:05:06");

    s = usSettings();
    s.shortDateFormat = "yyyy-MM-dd";
    s.dateSeparator = '-';
    // "H" is the unpadded 24-hour clock, so 9:05:06 keeps a single hour digit.
    s.longTimeFormat = "H:mm:ss";
    setFormatSettings(s);
    EXPECT_EQ(DateTimeToStr(at(2012, 3, 4, 9, 5, 6)), "2012-03-04 9:05:06");

    // "/" and ":" in a pattern stand for the regional separators.
    s = usSettings();
    s.dateSeparator = '-';
    s.timeSeparator = '.';
    // "hh" pads the 12-hour clock, so 13:05:06 prints as 01.05.06 with PM.
    s.longTimeFormat = "hh:mm:ss AMPM";
    setFormatSettings(s);
    EXPECT_EQ(DateTimeToStr(at(2012, 3, 4, 13, 5, 6)), "3-4-2012 01.05.06 PM");
}

TEST_F(WithSettings, DateTimeTextsReadBackToTheSecond) {
    FormatSettings amFirst = usSettings();
    amFirst.longTimeFormat = "AMPM hh:mm:ss";
    FormatSettings twentyFour = usSettings();
    twentyFour.longTimeFormat = "HH:mm:ss";
    FormatSettings iso = usSettings();
    iso.shortDateFormat = "yyyy-MM-dd";
    iso.dateSeparator = '-';
    FormatSettings twoDigitYear = usSettings();
    twoDigitYear.shortDateFormat = "M/d/yy";
    const FormatSettings all[] = {usSettings(), germanSettings(), amFirst, twentyFour,
                                  iso,          twoDigitYear};

    const TDateTime values[] = {
        at(2012, 3, 14, 14, 5, 33, 400),  at(2012, 3, 14),           at(2012, 3, 14, 0, 0, 1),
        at(2012, 3, 14, 0, 59, 59),       at(2012, 3, 14, 12, 0, 0), at(2012, 3, 14, 12, 30, 0),
        at(2012, 3, 14, 23, 59, 59, 999), at(2000, 2, 29, 1, 2, 3),  at(2049, 12, 31, 23, 0, 0),
    };
    for (const auto& settings : all) {
        setFormatSettings(settings);
        for (TDateTime value : values) {
            const std::string text = DateTimeToStr(value);
            // DateTimeToStr drops milliseconds, so the expected value is truncated to whole
            // seconds; the 1e-6 second nudge stops a product stored just below a whole second from
            // losing that second.
            const TDateTime expected = std::floor(value * 86400.0 + 1e-6) / 86400.0;
            EXPECT_NEAR(StrToDateTime(text), expected, 1e-9)
                << settings.shortDateFormat << " " << settings.longTimeFormat << ": " << text;
        }
        // A time text alone reads back as a time on day 0.
        EXPECT_NEAR(StrToDateTime(TimeToStr(EncodeTime(15, 4, 5, 0))), EncodeTime(15, 4, 5, 0),
                    1e-9);
        // Two-digit years read back into the 100 years around the current one.
        if (settings.shortDateFormat.find("yyyy") != std::string::npos) {
            // -1.25 falls in 1899, outside the 100 years a two-digit year reads into, so only
            // four-digit patterns check it.
            EXPECT_NEAR(StrToDateTime(DateTimeToStr(-1.25)), -1.25, 1e-9);
        }
    }
}

TEST_F(WithSettings, StrToDateTimeAcceptsVariants) {
    setFormatSettings(usSettings());
    // Accepted variants: lower-case pm, no space before PM, missing seconds, 24-hour times without
    // AM or PM, a time alone, and a two-digit year where 12 reads as 2012.
    const std::pair<const char*, TDateTime> cases[] = {
        {"3/14/2012", at(2012, 3, 14)},
        {"  3/14/2012  ", at(2012, 3, 14)},
        {"03/04/2012 02:05:33 PM", at(2012, 3, 4, 14, 5, 33)},
        {"3/14/2012 2:05:33 pm", at(2012, 3, 14, 14, 5, 33)},
        {"3/14/2012 2:05:33PM", at(2012, 3, 14, 14, 5, 33)},
        {"3/14/2012 2:05 PM", at(2012, 3, 14, 14, 5, 0)},
        {"3/14/2012 14:05:33", at(2012, 3, 14, 14, 5, 33)},
        {"3/14/2012 0:00:01", at(2012, 3, 14, 0, 0, 1)},
        {"12:00:01 AM", EncodeTime(0, 0, 1, 0)},
        {"12:00:00 PM", EncodeTime(12, 0, 0, 0)},
        {"0:30 AM", EncodeTime(0, 30, 0, 0)},
        {"23:59:59", EncodeTime(23, 59, 59, 0)},
        {"3/14/12", at(2012, 3, 14)},
    };
    for (const auto& [text, value] : cases) EXPECT_NEAR(StrToDateTime(text), value, 1e-9) << text;

    setFormatSettings(germanSettings());
    // German settings accept an unpadded day and month and a time without seconds.
    EXPECT_NEAR(StrToDateTime("4.3.2012 4:05"), at(2012, 3, 4, 4, 5, 0), 1e-9);
    EXPECT_NEAR(StrToDateTime("29.02.2000"), at(2000, 2, 29), 1e-9);
}

TEST_F(WithSettings, StrToDateTimeRefusesOtherTexts) {
    struct Case {
        FormatSettings settings;
        const char* text;
    };
    // Refused: out-of-range parts, trailing text, 13 with PM, a comma after the date, the other
    // region's separators, an hour without minutes, "123:00" and a plain number.
    const Case cases[] = {
        {usSettings(), ""},
        {usSettings(), "   "},
        {usSettings(), "abc"},
        {usSettings(), "13/1/2012"},
        {usSettings(), "0/1/2012"},
        {usSettings(), "2/30/2012"},
        {usSettings(), "2/29/2011"},
        {usSettings(), "1/1/10000"},
        {usSettings(), "3/14/2012x"},
        {usSettings(), "3/14/2012 25:00:00"},
        {usSettings(), "3/14/2012 13:00 PM"},
        {usSettings(), "3/14/2012 12:60"},
        {usSettings(), "3/14/2012 12:00:60"},
        {usSettings(), "3/14/2012 2:05:33 XM"},
        {usSettings(), "3/14/2012 2:05:33 PM junk"},
        {usSettings(), "3/14/2012 2"},
        {usSettings(), "3/14/2012 2:"},
        {usSettings(), "3/14/2012, 2:05:33 PM"},
        {usSettings(), "14.03.2012"},
        {usSettings(), "123:00"},
        {usSettings(), "1.5"},
        {germanSettings(), "3/14/2012"},
        {germanSettings(), "14.13.2012"},
    };
    for (const auto& c : cases) {
        setFormatSettings(c.settings);
        try {
            StrToDateTime(c.text);
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(), std::string("'") + c.text + "' is not a valid date and time");
        }
    }
}

// ---- regional settings from the C library ----

TEST(FormatSettingsFromLocale, CLocaleGivesUsDefaults) {
    for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
        // Declared inside the loop, so each name is undone before the next one is set.
        EnvironmentVariable lcAll("LC_ALL", name);
        const FormatSettings s = formatSettingsFromLocale();
        EXPECT_EQ(s.decimalSeparator, '.') << name;
        EXPECT_EQ(s.dateSeparator, '/') << name;
        EXPECT_EQ(s.timeSeparator, ':') << name;
        EXPECT_EQ(s.shortDateFormat, "M/d/yyyy") << name;
        EXPECT_EQ(s.longTimeFormat, "h:mm:ss AMPM") << name;
        EXPECT_EQ(s.timeAMString, "AM") << name;
        EXPECT_EQ(s.timePMString, "PM") << name;
    }
}

TEST(FormatSettingsFromLocale, GermanLocaleGivesItsPatterns) {
    if (germanLocale().empty()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
    EnvironmentVariable lcAll("LC_ALL", germanLocale().c_str());
    const FormatSettings s = formatSettingsFromLocale();
    EXPECT_EQ(s.decimalSeparator, ',');
    EXPECT_EQ(s.dateSeparator, '.');
    EXPECT_EQ(s.shortDateFormat, "dd.MM.yyyy");
    EXPECT_EQ(s.timeSeparator, ':');
    EXPECT_EQ(s.longTimeFormat, "HH:mm:ss");
    // Reading the settings leaves the process locale alone.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}
