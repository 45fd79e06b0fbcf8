/*
 * Tests the application's error reporting and its palette helpers against scripted seams that log
 * the message boxes shown instead of opening them. The ErrorBoxText cases pin which message
 * endings get a point added. The ApplicationTest fixture builds the shared application in SetUp.
 * Its ScriptedSeams member logs each box, read back through seams.boxes. Exceptions are driven
 * through real event loops: a button or timer throws, a ticker ends the loop with
 * QCoreApplication::exit, and the logged error texts are checked afterwards. The contrast tests
 * measure disabled text colours against each background they are drawn on, with
 * kDisabledTextContrast as the threshold.
 */
#include "application.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "scripted.h"

namespace {

using ui::testing::BoxKind;

// One case: the message handed to ErrorBoxText and the text the error box is expected to show.
struct Ending {
    rtl::AnsiString message;
    rtl::AnsiString shown;
};

// gtest calls this to name a failing parameter; the message alone is enough to tell the cases
// apart.
void PrintTo(const Ending& e, std::ostream* out) {
    *out << ::testing::PrintToString(e.message);
}

class ErrorBoxText : public ::testing::TestWithParam<Ending> {};

TEST_P(ErrorBoxText, AppendsAPointAfterCharactersAboveIt) {
    EXPECT_EQ(ui::ErrorBoxText(GetParam().message), GetParam().shown);
}

// "abc" becomes "abc.", "x 5" becomes "x 5." and "a/" becomes "a/.", and a message ending in the
// byte 0xB5 also gets a point. "abc.", "abc!", "a-", "(1)" and "end " are left as they are, and
// the empty message stays empty.
INSTANTIATE_TEST_SUITE_P(Endings, ErrorBoxText,
                         ::testing::Values(Ending{"abc", "abc."}, Ending{"abc.", "abc."},
                                           Ending{"abc!", "abc!"}, Ending{"x 5", "x 5."},
                                           Ending{"a/", "a/."}, Ending{"a-", "a-"},
                                           Ending{"(1)", "(1)"},
                                           Ending{"'abc' is not a valid floating point value",
                                                  "'abc' is not a valid floating point value."},
                                           Ending{"1.5 \xB5", "1.5 \xB5."}, Ending{"end ", "end "},
                                           Ending{"", ""}));

// SetUp makes sure the shared application exists before each test. The seams member records every
// box the code under test shows, so no real dialog blocks the run.
class ApplicationTest : public ::testing::Test {
  protected:
    void SetUp() override { ui::testing::application(); }
    ui::testing::ScriptedSeams seams;
};

// Two slots share the clicked signal and the first one throws, so the second must not run if the
// exception cuts the emission short.
TEST_F(ApplicationTest, ExceptionFromAHandlerShowsTheErrorBoxAndTheLoopGoesOn) {
    QPushButton button(QStringLiteral("Save as Image"));
    int after = 0;
    QObject::connect(&button, &QPushButton::clicked,
                     [] { throw rtl::EConvertError("'abc' is not a valid floating point value"); });
    QObject::connect(&button, &QPushButton::clicked, [&] { ++after; });

    // The click is queued with a zero timer so that it happens inside exec, where the
    // application's handling of exceptions is active, rather than before the loop starts.
    QTimer::singleShot(0, &button, [&] { button.click(); });
    // Ticks are counted only after the first box is logged. Three of them prove that the loop
    // keeps dispatching events after the exception, and then they end it with code 0.
    int ticksAfterwards = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!seams.boxes.shown.empty()) ++ticksAfterwards;
        if (ticksAfterwards == 3) QCoreApplication::exit(0);
    });
    ticker.start(1);
    // A result of 0 means the loop ended through the ticker's exit call rather than through the
    // exception.
    EXPECT_EQ(QCoreApplication::exec(), 0);

    ASSERT_EQ(seams.boxes.texts(BoxKind::Error),
              std::vector<rtl::AnsiString>{"'abc' is not a valid floating point value."});
    EXPECT_EQ(after, 0);  // the rest of the handling was cut short
    EXPECT_EQ(ticksAfterwards, 3);
}

// A std::runtime_error thrown from a timer is logged as an error box too. Its text ends in ')', so
// no point is added. The second timer ends the loop after 20 ms whatever happened.
TEST_F(ApplicationTest, StandardExceptionsAreShownToo) {
    QTimer::singleShot(0, [] { throw std::runtime_error("List index out of bounds (5)"); });
    QTimer::singleShot(20, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_EQ(seams.boxes.texts(BoxKind::Error),
              std::vector<rtl::AnsiString>{"List index out of bounds (5)"});
}

TEST_F(ApplicationTest, SetUpExceptionShowsTheBoxAndTheEntryReturnsZero) {
    // RunProtected turns a thrown rtl::Exception into an error box and returns 0. A body that
    // throws nothing also returns 0 and shows no box, so exactly one text is logged.
    EXPECT_EQ(ui::RunProtected([] { throw rtl::Exception("Failed to open port"); }), 0);
    EXPECT_EQ(ui::RunProtected([] {}), 0);
    EXPECT_EQ(seams.boxes.texts(BoxKind::Error),
              std::vector<rtl::AnsiString>{"Failed to open port."});
}

// After setApplicationTitle, the application's title and the free function applicationTitle must
// report the same value.
TEST_F(ApplicationTest, TitleIsTheApplicationsTitle) {
    ui::testing::application().setApplicationTitle("Plotwick");
    EXPECT_EQ(ui::testing::application().title(), "Plotwick");
    EXPECT_EQ(ui::applicationTitle(), "Plotwick");
}

}  // namespace

namespace {

// The expected ratios follow (L1 + 0.05) / (L2 + 0.05), with the lighter colour first. Black on
// white gives 1.05 / 0.05 = 21, and red on white gives 1.05 / (0.2126 + 0.05) ≈ 4.0. Swapping the
// pair does not change the result.
TEST(ContrastRatio, FollowsRelativeLuminance) {
    struct Case {
        const char* first;
        const char* second;
        double ratio;
    };
    const Case cases[] = {
        {"#000000", "#ffffff", 21.0}, {"#ffffff", "#000000", 21.0}, {"#cacaca", "#cacaca", 1.0},
        {"#767676", "#ffffff", 4.54}, {"#bebebe", "#cacaca", 1.14}, {"#ff0000", "#ffffff", 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " on " + c.second);
        EXPECT_NEAR(ui::contrastRatio(QColor(c.first), QColor(c.second)), c.ratio, 0.01);
    }
}

// The least contrast of a disabled text against the backgrounds it is drawn on.
double LeastContrast(const QPalette& palette, QPalette::ColorRole role) {
    // The text is measured against the active Midlight as well as the disabled Window, Base and
    // Button colours.
    const QColor text = palette.color(QPalette::Disabled, role);
    // The search starts at 21, the highest ratio possible, so every background can only lower it.
    // The result is the worst case of the four.
    double least = 21.0;
    for (const QColor& background : {palette.color(QPalette::Active, QPalette::Midlight),
                                     palette.color(QPalette::Disabled, QPalette::Window),
                                     palette.color(QPalette::Disabled, QPalette::Base),
                                     palette.color(QPalette::Disabled, QPalette::Button)}) {
        least = std::min(least, ui::contrastRatio(text, background));
    }
    return least;
}

// The three roles whose disabled colour withReadableDisabledText must bring up to the threshold.
const QPalette::ColorRole kTextRoles[] = {QPalette::WindowText, QPalette::Text,
                                          QPalette::ButtonText};

// Both palettes are built so that their disabled text first fails the threshold, as the ASSERT_LT
// checks, so the later EXPECT_GE shows a real change. In the dark one, #505050 on #353535 gives
// roughly 1.5.
TEST(ReadableDisabledText, DisabledTextsKeepTheirContrastAndStayApart) {
    QPalette light(QColor("#efefef"));
    light.setColor(QPalette::Midlight, QColor("#cacaca"));
    QPalette dark(QColor("#353535"));
    dark.setColor(QPalette::All, QPalette::WindowText, QColor("#ffffff"));
    dark.setColor(QPalette::All, QPalette::Text, QColor("#ffffff"));
    dark.setColor(QPalette::All, QPalette::ButtonText, QColor("#ffffff"));
    for (const QPalette::ColorRole role : kTextRoles) {
        dark.setColor(QPalette::Disabled, role, QColor("#505050"));
    }
    dark.setColor(QPalette::Midlight, QColor("#2a2a2a"));
    // SCOPED_TRACE tags each palette with its name, so a failure shows which one broke.
    for (const auto& [name, given] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
        SCOPED_TRACE(name);
        ASSERT_LT(LeastContrast(given, QPalette::WindowText), ui::kDisabledTextContrast);
        const QPalette readable = ui::withReadableDisabledText(given);
        for (const QPalette::ColorRole role : kTextRoles) {
            SCOPED_TRACE(role);
            EXPECT_GE(LeastContrast(readable, role), ui::kDisabledTextContrast);
            // Still told apart from enabled text, which keeps its colour.
            EXPECT_NE(readable.color(QPalette::Disabled, role),
                      readable.color(QPalette::Active, role));
            EXPECT_EQ(readable.color(QPalette::Active, role), given.color(QPalette::Active, role));
        }
        // Midlight is one of the backgrounds measured. It must stay as given, so the contrast is
        // reached by changing only the disabled text colours.
        EXPECT_EQ(readable.color(QPalette::Midlight), given.color(QPalette::Midlight));
    }
}

// Here #505050 on the light #efefef and #cacaca backgrounds already reaches the threshold, so the
// palette must come back equal to the input.
TEST(ReadableDisabledText, ClearColoursAreLeftAlone) {
    QPalette clear(QColor("#efefef"));
    clear.setColor(QPalette::Midlight, QColor("#cacaca"));
    for (const QPalette::ColorRole role : kTextRoles) {
        clear.setColor(QPalette::Disabled, role, QColor("#505050"));
    }
    EXPECT_EQ(ui::withReadableDisabledText(clear), clear);
}

// The palette the shared application actually uses must already pass for each text role.
TEST(ReadableDisabledText, TheApplicationsPaletteHasThem) {
    const QPalette palette = ui::testing::application().palette();
    for (const QPalette::ColorRole role : kTextRoles) {
        SCOPED_TRACE(role);
        EXPECT_GE(LeastContrast(palette, role), ui::kDisabledTextContrast);
    }
}

}  // namespace
