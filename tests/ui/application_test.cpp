#include "application.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>

#include "scripted.h"

namespace {

using ui::testing::BoxKind;

struct Ending {
    rtl::AnsiString message;
    rtl::AnsiString shown;
};

void PrintTo(const Ending& e, std::ostream* out) {
    *out << ::testing::PrintToString(e.message);
}

class ErrorBoxText : public ::testing::TestWithParam<Ending> {};

TEST_P(ErrorBoxText, AppendsAPointAfterCharactersAboveIt) {
    EXPECT_EQ(ui::ErrorBoxText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Endings, ErrorBoxText,
                         ::testing::Values(Ending{"abc", "abc."}, Ending{"abc.", "abc."},
                                           Ending{"abc!", "abc!"}, Ending{"x 5", "x 5."},
                                           Ending{"a/", "a/."}, Ending{"a-", "a-"},
                                           Ending{"(1)", "(1)"},
                                           Ending{"'abc' is not a valid floating point value",
                                                  "'abc' is not a valid floating point value."},
                                           Ending{"1.5 \xB5", "1.5 \xB5."}, Ending{"end ", "end "},
                                           Ending{"", ""}));

class ApplicationTest : public ::testing::Test {
  protected:
    void SetUp() override { ui::testing::application(); }
    ui::testing::ScriptedSeams seams;
};

TEST_F(ApplicationTest, ExceptionFromAHandlerShowsTheErrorBoxAndTheLoopGoesOn) {
    QPushButton button(QStringLiteral("Save as Image"));
    int after = 0;
    QObject::connect(&button, &QPushButton::clicked,
                     [] { throw rtl::EConvertError("'abc' is not a valid floating point value"); });
    QObject::connect(&button, &QPushButton::clicked, [&] { ++after; });

    QTimer::singleShot(0, &button, [&] { button.click(); });
    int ticksAfterwards = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!seams.boxes.shown.empty()) ++ticksAfterwards;
        if (ticksAfterwards == 3) QCoreApplication::exit(0);
    });
    ticker.start(1);
    EXPECT_EQ(QCoreApplication::exec(), 0);

    ASSERT_EQ(seams.boxes.texts(BoxKind::Error),
              std::vector<rtl::AnsiString>{"'abc' is not a valid floating point value."});
    EXPECT_EQ(after, 0);  // the rest of the handling was cut short
    EXPECT_EQ(ticksAfterwards, 3);
}

TEST_F(ApplicationTest, StandardExceptionsAreShownToo) {
    QTimer::singleShot(0, [] { throw std::runtime_error("List index out of bounds (5)"); });
    QTimer::singleShot(20, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_EQ(seams.boxes.texts(BoxKind::Error),
              std::vector<rtl::AnsiString>{"List index out of bounds (5)"});
}

TEST_F(ApplicationTest, SetUpExceptionShowsTheBoxAndTheEntryReturnsZero) {
    EXPECT_EQ(ui::RunProtected([] { throw rtl::Exception("Failed to open port"); }), 0);
    EXPECT_EQ(ui::RunProtected([] {}), 0);
    EXPECT_EQ(seams.boxes.texts(BoxKind::Error),
              std::vector<rtl::AnsiString>{"Failed to open port."});
}

TEST_F(ApplicationTest, TitleIsTheApplicationsTitle) {
    ui::testing::application().setApplicationTitle("Plotwick");
    EXPECT_EQ(ui::testing::application().title(), "Plotwick");
    EXPECT_EQ(ui::applicationTitle(), "Plotwick");
}

}  // namespace
