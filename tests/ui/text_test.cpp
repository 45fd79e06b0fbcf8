/*
 * Tests that ui::toQString and ui::fromQString convert between Windows-1252 bytes and QString.
 * Parameterized cases check each pair in both directions, a sweep checks that bytes 1 to 255 come
 * back unchanged, and a table checks that text with no code-page byte turns into '?'.
 */
#include "text.h"

#include <gtest/gtest.h>

namespace {

struct Conversion {
    rtl::AnsiString bytes;
    QString text;
};

// Gtest calls this to print a failing parameter, so only the byte side is shown.
void PrintTo(const Conversion& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.bytes);
}

class Cp1252RoundTrip : public ::testing::TestWithParam<Conversion> {};

TEST_P(Cp1252RoundTrip, BothWays) {
    const Conversion& c = GetParam();
    EXPECT_EQ(ui::toQString(c.bytes), c.text);
    EXPECT_EQ(ui::fromQString(c.text), c.bytes);
}

// The last case covers the five bytes that have no Windows-1252 character; they map to the C1
// control with the same value, so they still round-trip.
INSTANTIATE_TEST_SUITE_P(
    Texts, Cp1252RoundTrip,
    ::testing::Values(
        Conversion{"", QString()}, Conversion{"mR/hr", QStringLiteral("mR/hr")},
        Conversion{"\xB5R/hr", QString::fromUtf8("\u00B5R/hr")},
        Conversion{"\xB5Sv/hr", QString::fromUtf8("\u00B5Sv/hr")},
        Conversion{"\xB1 15%", QString::fromUtf8("\u00B1 15%")},
        Conversion{"\x80", QString::fromUtf8("\u20AC")},
        Conversion{"\x85\x93q\x94\x99\x9F", QString::fromUtf8("\u2026\u201Cq\u201D\u2122\u0178")},
        Conversion{"\xFF\xE9\xA0", QString::fromUtf8("\u00FF\u00E9\u00A0")},
        Conversion{"\x81\x8D\x8F\x90\x9D", QString::fromUtf8("\u0081\u008D\u008F\u0090\u009D")}));

TEST(Cp1252, EveryByteSurvivesTheRoundTrip) {
    rtl::AnsiString all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(ui::fromQString(ui::toQString(all)), all);
}

TEST(Cp1252, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    struct Case {
        QString text;
        rtl::AnsiString bytes;
    };
    const Case cases[] = {
        {QString::fromUtf8("\u03BCSv"), "?Sv"},  // Greek mu is not the micro sign
        {QString::fromUtf8("a\u4E2Db"), "a?b"},
        {QString::fromUtf8("\U0001F600"), "?"},  // one character, two UTF-16 units
        {QString(QChar(0x0080)), "?"},           // C1 control where the euro sign sits
        {QString(QChar(0xD800)), "?"},           // a lone surrogate
    };
    // Streaming the input text labels which table row failed.
    for (const Case& c : cases) EXPECT_EQ(ui::fromQString(c.text), c.bytes) << c.text.toStdString();
}

}  // namespace
