/*
 * Checks that the window reads its two settings when it is built and writes them when it is
 * destroyed. The table-driven cases vary the stored values; further tests cover a settings file
 * that cannot be parsed, a named pipe, a folder in the file's place, and a stored unit outside the
 * list. Stored values are read back through the fixture, so a non-integer value reads as absent.
 */
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "controls.h"
#include "meter_fixture.h"
#include "pipe_watch.h"
#include "registry.h"

namespace meter_test {
namespace {

using ui::testing::BoxKind;
using Texts = std::vector<std::string>;

// nullopt means absent or not an integer. The defaulted == lets EXPECT_EQ compare both fields at
// once.
struct Stored {
    std::optional<std::int32_t> unitsIndex;
    std::optional<std::int32_t> beepEnabled;
    bool operator==(const Stored&) const = default;
};

// Gives gtest a readable failure message, for example {UnitsIndex 3, BeepEnabled none}.
void PrintTo(const Stored& stored, std::ostream* out) {
    const auto show = [out](const std::optional<std::int32_t>& v) {
        if (v) {
            *out << *v;
        } else {
            *out << "none";
        }
    };
    *out << "{UnitsIndex ";
    show(stored.unitsIndex);
    *out << ", BeepEnabled ";
    show(stored.beepEnabled);
    *out << "}";
}

// before arranges the key ahead of Start. afterStart is read before show, and afterExit after
// Exit.
struct SettingsCase {
    const char* name;
    std::function<void(MeterTest&)> before;
    std::string unitsShown;
    bool beepTicked;
    Texts boxesAtStart;
    Stored afterStart;  // before the window is first shown
    Stored afterExit;
};

void PrintTo(const SettingsCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsTest : public MeterTest, public ::testing::WithParamInterface<SettingsCase> {
  protected:
    Stored Read() { return {StoredInteger("UnitsIndex"), StoredInteger("BeepEnabled")}; }
};

TEST_P(SettingsTest, LoadOnStartAndSaveAtExit) {
    const SettingsCase& c = GetParam();
    c.before(*this);
    Start();
    EXPECT_EQ(Form().ValUnits->text(), c.unitsShown);
    EXPECT_EQ(Form().CheckBoxBeep->isChecked(), c.beepTicked);
    EXPECT_EQ(seams.boxes.texts(BoxKind::Message), c.boxesAtStart);
    EXPECT_EQ(Read(), c.afterStart);

    window->show();
    // Clearing here means the "at exit" check passes only if the exit shows the start's boxes
    // again. RefusingWrites needs its save error a second time.
    seams.boxes.shown.clear();
    Exit();
    EXPECT_EQ(Read(), c.afterExit);
    EXPECT_EQ(seams.boxes.texts(BoxKind::Message), c.boxesAtStart) << "at exit";
}

// Index 2 shows as "mR/hr", and beep is ticked.
const Stored kDefaults{2, 1};

INSTANTIATE_TEST_SUITE_P(
    Keys, SettingsTest,
    ::testing::Values(
        SettingsCase{"FirstStart", [](MeterTest&) {}, "mR/hr", true, {}, kDefaults, kDefaults},
        SettingsCase{"UnitsIndexOnly",
                     [](MeterTest& t) { t.StoreInteger("UnitsIndex", 3); },
                     "mR/hr",
                     true,
                     {},
                     kDefaults,
                     kDefaults},
        SettingsCase{"UnitsIndexAsText",
                     [](MeterTest& t) {
                         // A text UnitsIndex resets both values to defaults, even though
                         // BeepEnabled holds a valid integer 0.
                         t.StoreString("UnitsIndex", "3");
                         t.StoreInteger("BeepEnabled", 0);
                     },
                     "mR/hr",
                     true,
                     {},
                     kDefaults,
                     kDefaults},
        SettingsCase{"BeepEnabledFive",
                     [](MeterTest& t) {
                         t.StoreInteger("UnitsIndex", 3);
                         // 5 stays stored after start and the box is ticked. The exit then saves
                         // it back as 1.
                         t.StoreInteger("BeepEnabled", 5);
                     },
                     "\xB5R/hr",
                     true,
                     {},
                     Stored{3, 5},
                     Stored{3, 1}},
        SettingsCase{"UnitsIndexSeven",
                     [](MeterTest& t) {
                         // Index 7 is outside the list, so the box shows no text. The 7 is kept
                         // and saved again at exit.
                         t.StoreInteger("UnitsIndex", 7);
                         t.StoreInteger("BeepEnabled", 0);
                     },
                     "",
                     false,
                     {},
                     Stored{7, 0},
                     Stored{7, 0}},
        SettingsCase{"RefusingWrites",
                     [](MeterTest& t) { t.RefuseWrites(); },
                     "mR/hr",
                     true,
                     {"Error saving settings!"},
                     Stored{},
                     Stored{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeterTest, ASettingsFileThatCannotBeUsedIsMovedAsideAtStart) {
    namespace fs = std::filesystem;
    // The "Volume" line below holds a non-hex digit, which makes the whole file unparsable.
    const fs::path file = registry::KeyFilePath("Software\\Velnor\\Dialwick");
    const fs::path bad = file.string() + ".bad";
    const std::string unparsable =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Velnor\\Dialwick]\r\n"
        "\"UnitsIndex\"=dword:00000004\r\n"
        "\"BeepEnabled\"=dword:0\r\n"
        "\"Volume\"=dword:0000000g\r\n";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string problem;
        bool fifo;
    };
    const Case cases[] = {
        {"one unparsable line", [&] { std::ofstream(file, std::ios::binary) << unparsable; },
         "cannot be parsed", false},
        {"a named pipe", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, "is not a regular file",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass starts from an empty folder, so the previous pass's moved-aside file and
        // rewritten defaults cannot leak in.
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        c.arrange();

        velnor_testing::PipeWatch watch({file});
        ::testing::internal::CaptureStderr();
        Start();
        const std::string said = ::testing::internal::GetCapturedStderr();
        // Stop must return false. Its message names the failure as the start having waited on the
        // pipe.
        EXPECT_FALSE(watch.Stop()) << "the start waited on the pipe";

        EXPECT_EQ(Form().ValUnits->text(), "mR/hr");
        EXPECT_TRUE(Form().CheckBoxBeep->isChecked());
        EXPECT_EQ(seams.boxes.texts(BoxKind::Message), Texts{});
        // After the bad file is moved aside, the defaults 2 and 1 are written to a fresh file.
        EXPECT_EQ(StoredInteger("UnitsIndex"), 2);
        EXPECT_EQ(StoredInteger("BeepEnabled"), 1);
        if (c.fifo) {
            EXPECT_TRUE(fs::is_fifo(bad));
        } else {
            std::ifstream in(bad, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), unparsable);
        }
        // The notice names the problem, the old path and the ".bad" path, in that order.
        const std::string notice =
            std::string(program_invocation_short_name) + ": the settings file " + file.string() +
            " " + c.problem + "; moved it to " + bad.string() + ", the default settings are used\n";
        EXPECT_NE(said.find(notice), std::string::npos) << said;
        Exit();
    }
}

// A folder where the settings file belongs is left alone; each time it keeps the settings from
// being read or saved, standard error says why.
TEST_F(MeterTest, AFolderInPlaceOfTheSettingsFileSaysWhyAtStartAndAtExit) {
    namespace fs = std::filesystem;
    const fs::path file = registry::KeyFilePath("Software\\Velnor\\Dialwick");
    // The folder is given a child so it is not empty. The last check requires the child to survive
    // the exit.
    fs::create_directories(file / "inside");
    const std::string start = std::string(program_invocation_short_name) + ": the settings file " +
                              file.string() + " is a folder; it is left as it is and ";
    ::testing::internal::CaptureStderr();
    Start();
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(seams.boxes.texts(BoxKind::Message), Texts{"Error saving settings!"});
    EXPECT_EQ(Form().ValUnits->text(), "mR/hr");
    // Start prints two lines in this order: first the fallback to defaults on load, then the
    // refused save.
    EXPECT_NE(
        said.find(start + "the default settings are used\n" + start + "no settings are saved\n"),
        std::string::npos)
        << said;
    seams.boxes.shown.clear();
    ::testing::internal::CaptureStderr();
    Exit();
    said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(seams.boxes.texts(BoxKind::Message), Texts{"Error saving settings!"});
    EXPECT_NE(said.find(start + "no settings are saved\n"), std::string::npos) << said;
    EXPECT_TRUE(fs::is_directory(file / "inside"));
}

TEST_F(MeterTest, StoredUnitOutsideTheListReachesTheCounterAtConnection) {
    StoreInteger("UnitsIndex", 7);
    StoreInteger("BeepEnabled", 1);
    seams.driver.addBridge(CounterBridge());
    Start();
    window->show();
    // Stored index 7 leaves the unit box with no item selected.
    EXPECT_EQ(Form().ValUnits->itemIndex(), -1);
    Tick(30);
    // The out-of-list unit still reaches the counter, and the reading shows as "? ?".
    EXPECT_EQ(Reading(), "? ?");
}

}  // namespace
}  // namespace meter_test
