// The settings in the user's key: what the window shows at start-up for what the key holds, what
// it writes back at exit, Restore Default Options, and a key that refuses writes.

#include <sys/stat.h>

#include <QAction>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "changed_options.h"
#include "controls.h"
#include "graph_fixture.h"
#include "pipe_watch.h"
#include "registry.h"
#include "replace_file_testing.h"
#include "seal.h"
#include "settings_store.h"

namespace graph_test {
namespace {

namespace fs = std::filesystem;
using registry::DataType;
using ui::testing::BoxKind;

// What the settings' controls show.
struct Shown {
    // Combo boxes and edits are held as their text, check boxes as their state. The member order
    // matches the brace lists of kDefaultsShown, kChangedShown and ShownNow, so a new member must
    // be added in all four places.
    std::string units;
    std::string countTime;
    bool beep;
    bool alarm;
    std::string alarmLevel;
    bool buzzer;
    std::string title;
    std::string notes;
    std::string yMax;
    std::string span;
    bool yMaxAuto;
    std::string ftpHost;
    std::string ftpUsername;
    std::string ftpPassword;
    std::string ftpDirectory;
    std::string ftpFilename;
    std::string ftpInterval;
    std::string ftpFiletype;
    bool ftpEnabled;
    // The defaulted comparison goes member by member, so EXPECT_EQ can compare a whole screen at
    // once.
    bool operator==(const Shown&) const = default;
};

// gtest finds this overload by argument-dependent lookup and uses it to print a Shown when a
// comparison fails; without it the failure message would show raw bytes.
void PrintTo(const Shown& s, std::ostream* out) {
    *out << "{" << s.units << " | " << s.countTime << " | beep " << s.beep << " | alarm " << s.alarm
         << " " << s.alarmLevel << " buzzer " << s.buzzer << " | " << s.title << " | " << s.notes
         << " | " << s.yMax << " | " << s.span << " | auto " << s.yMaxAuto << " | " << s.ftpHost
         << " | " << s.ftpUsername << " | " << s.ftpPassword << " | " << s.ftpDirectory << " | "
         << s.ftpFilename << " | " << s.ftpInterval << " | " << s.ftpFiletype << " | ftp "
         << s.ftpEnabled << "}";
}

const Shown kDefaultsShown = {"mR/hr",
                              "45 seconds",
                              true,
                              false,
                              "1.000",
                              true,
                              "Radiation vs. Time",
                              "",
                              "1",
                              "48.00",
                              true,
                              "",
                              "",
                              "",
                              "",
                              "radiation.jpg",
                              "10",
                              "Graph - BITMAP (*.bmp)",
                              false};

// Settings that differ from the defaults in every member, and what they show.
using plotwick::testing::ChangedOptions;

// This is what ChangedOptions shows once stored and loaded. Each member differs from
// kDefaultsShown, so a case that falls back to the defaults cannot match it by accident.
const Shown kChangedShown = {"\xB5Sv/hr",
                             "10 minutes",
                             false,
                             true,
                             "0.125",
                             false,
                             "Cellar \xB5Sv/hr",
                             "near the window \xB1 2 m",
                             "3.5",
                             "24.00",
                             false,
                             "ftp.example.org:2121",
                             "counter",
                             "s3cr\xE9t",
                             "graphs",
                             "radiation.csv",
                             "15",
                             "Data - CSV (*.csv)",
                             true};

// The Shown is taken by value, so the shared constants stay untouched. Cases use this to say "as
// before except these members".
Shown With(Shown shown, const std::function<void(Shown&)>& change) {
    change(shown);
    return shown;
}

// The 19 values the key holds after the defaults were written, in their registry forms.
struct StoredValue {
    // The variant alternative chosen for value decides how ExpectDefaultsStored reads the value
    // back.
    const char* name;
    DataType type;
    std::variant<std::int32_t, double, std::string> value;
};

// AlarmLevel and YMaxValue are Binary in the key yet are listed as doubles, so they are read back
// with ReadFloat. ftpPassword is Binary with an empty string, which is only checked for emptiness.
const std::vector<StoredValue> kStoredDefaults = {
    {"UnitsIndex", DataType::Integer, 2},
    {"AveragingTimeIndex", DataType::Integer, 2},
    {"BeepEnabled", DataType::Integer, 1},
    {"AlarmEnabled", DataType::Integer, 0},
    {"AlarmLevel", DataType::Binary, 1.0},
    {"AlarmBuzzer", DataType::Integer, 1},
    {"GraphTitle", DataType::String, "Radiation vs. Time"},
    {"GraphNotes", DataType::String, ""},
    {"YMaxAutoEnabled", DataType::Integer, 1},
    {"YMaxValue", DataType::Binary, 1.0},
    {"MaxSpan", DataType::Integer, 48},
    {"ftpHost", DataType::String, ""},
    {"ftpUsername", DataType::String, ""},
    {"ftpPassword", DataType::Binary, ""},
    {"ftpDirectory", DataType::String, ""},
    {"ftpFilename", DataType::String, "radiation.jpg"},
    {"ftpInterval", DataType::Integer, 10},
    {"ftpFiletype", DataType::Integer, 1},
    {"ftpEnabled", DataType::Integer, 0},
};

// This box text appears once for each failed save; the tests count how many times it was shown.
const char* const kSaveError = "Error saving settings!";

// Each test arranges the key or the files before Start, reads the controls afterwards, and resets
// window to run the exit save. Then it starts again when it needs to see what was saved.
class SettingsTest : public GraphTest {
  public:
    // Controls are read in the member order of Shown, so the result compares directly against the
    // constants above.
    Shown ShownNow() {
        Ui::TFormMain& f = Form();
        return {Text(f.ValUnits),
                Text(f.CountTime),
                f.CheckBoxBeep->isChecked(),
                f.AlarmEnabled->isChecked(),
                Text(f.EditAlarmLevel),
                f.AlarmBuzzer->isChecked(),
                Text(f.EditChartTitle),
                Text(f.EditChartNotes),
                Text(f.EditChartYMax),
                Text(f.EditMaxSpan),
                f.ChartYMaxAuto->isChecked(),
                Text(f.FTPHost),
                Text(f.FTPUsername),
                Text(f.FTPPassword),
                Text(f.FTPDirectory),
                Text(f.FTPFilename),
                Text(f.FTPInterval),
                Text(f.FTPFiletype),
                f.FTPEnabled->isChecked()};
    }

    // The tests corrupt, replace or inspect this file directly to arrange what the settings key
    // holds.
    fs::path KeyFile() const { return fs::path(ConfigHome()) / "Velnor" / "Ticklog.reg"; }

    // A missing file gives an empty string, because the stream fails and the iterator range is
    // empty. Comparing the text before and after a start shows whether the start wrote anything.
    std::string KeyFileText() const {
        std::ifstream in(KeyFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Stores the settings as a previous run would have, then changes raw values of the key.
    /// No settings and no seal key, no box recorded, then the changed settings stored afresh.
    void StoreChangedSettingsAfresh() {
        // Wiping DataHome also removes the seal key, so the password stored next is sealed with
        // whatever key exists after this write.
        fs::remove_all(ConfigHome());
        fs::remove_all(DataHome());
        // Boxes recorded by an earlier run are cleared so that Boxes() sees only what follows.
        seams.boxes.shown.clear();
        Store(ChangedOptions());
    }

    // The options are written through the program's own writer, and then, if edit is given, raw
    // values are changed to mimic a key written by something else. A failed ASSERT here returns
    // only from Store, not from the calling test.
    static void Store(const plotwick::Options& options,
                      const std::function<void(registry::Key&)>& edit = nullptr) {
        ASSERT_TRUE(plotwick::WriteSettings(options));
        if (!edit) return;
        registry::Key key;
        // The edits run after WriteSettings, so they overwrite the values it just wrote.
        ASSERT_TRUE(key.OpenKey(plotwick::kSettingsKey, false));
        edit(key);
        // The key is closed before returning, so the edits are finished before the caller starts
        // the window.
        key.CloseKey();
    }

    // A password sealed with a key that is not the current user's.
    std::vector<std::uint8_t> SealedByAnotherUser(const std::string& password) {
        const std::string other = DataHome() + "-other";
        setenv("XDG_DATA_HOME", other.c_str(), 1);
        std::vector<std::uint8_t> blob = seal::Seal(password);
        setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
        return blob;
    }

    // EXPECT is used rather than ASSERT here and in the next helpers, because gtest's ASSERT can
    // only be used in functions returning void.
    static DataType StoredType(const char* name) {
        registry::Key key;
        EXPECT_TRUE(key.OpenKeyReadOnly(plotwick::kSettingsKey));
        return key.GetDataType(name);
    }

    static std::int32_t StoredInteger(const char* name) {
        registry::Key key;
        EXPECT_TRUE(key.OpenKeyReadOnly(plotwick::kSettingsKey));
        return key.ReadInteger(name);
    }

    static std::vector<std::uint8_t> StoredBytes(const char* name) {
        registry::Key key;
        EXPECT_TRUE(key.OpenKeyReadOnly(plotwick::kSettingsKey));
        return key.ReadBinaryData(name);
    }

    // The password is unsealed with the current user's key. If unsealing fails, the test fails and
    // an empty string is returned.
    static std::string StoredPassword() {
        registry::Key key;
        EXPECT_TRUE(key.OpenKeyReadOnly(plotwick::kSettingsKey));
        std::string plain;
        EXPECT_TRUE(seal::Unseal(key.ReadBinaryData("ftpPassword"), plain));
        return plain;
    }

    // ASSERT_EQ on the type stops at the first mismatch, so a value of the wrong type is never
    // read as if it had the expected type.
    static void ExpectDefaultsStored() {
        registry::Key key;
        ASSERT_TRUE(key.OpenKeyReadOnly(plotwick::kSettingsKey));
        for (const StoredValue& v : kStoredDefaults) {
            SCOPED_TRACE(v.name);
            ASSERT_EQ(key.GetDataType(v.name), v.type);
            // The checks go in this order: integers, then doubles, then binary values (only the
            // empty password), and finally strings.
            if (const auto* number = std::get_if<std::int32_t>(&v.value)) {
                EXPECT_EQ(key.ReadInteger(v.name), *number);
            } else if (const auto* real = std::get_if<double>(&v.value)) {
                EXPECT_EQ(key.ReadFloat(v.name), *real);
            } else if (v.type == DataType::Binary) {
                // No password: an empty value, which needs no seal key.
                EXPECT_TRUE(key.ReadBinaryData(v.name).empty());
            } else {
                // Strings must match exactly, including the empty GraphNotes.
                EXPECT_EQ(key.ReadString(v.name), std::get<std::string>(v.value));
            }
        }
    }
};

// Each case says whether anything is stored, which options and raw edits go in, what the controls
// show, whether the defaults get written back, and which ftpFiletype the window's record holds.
TEST_F(SettingsTest, TheControlsShowWhatTheKeyHolds) {
    struct Case {
        const char* name;
        bool stored;
        plotwick::Options options;
        std::function<void(SettingsTest&, registry::Key&)> edit;
        Shown shown;
        bool defaultsWrittenBack;
        std::int32_t ftpFiletype;
    };
    // A value of the wrong kind discards the whole load. With "UnitsIndex as text", the defaults
    // show even though every member was changed, and the defaults are written back. By contrast, a
    // missing GraphNotes only empties the notes and leaves the file untouched.
    const std::vector<Case> cases = {
        {"first run, no key", false, {}, nullptr, kDefaultsShown, true, 1},
        {"every member changed", true, ChangedOptions(), nullptr, kChangedShown, false, 2},
        {"UnitsIndex as text", true, ChangedOptions(),
         [](SettingsTest&, registry::Key& k) { k.WriteString("UnitsIndex", "4"); }, kDefaultsShown,
         true, 1},
        {"AlarmLevel of 4 bytes", true, ChangedOptions(),
         [](SettingsTest&, registry::Key& k) {
             // A four-byte binary AlarmLevel is handled like the text UnitsIndex: defaults are
             // shown and stored.
             k.WriteBinaryData("AlarmLevel", {0x00, 0x00, 0x00, 0x3E});
         },
         kDefaultsShown, true, 1},
        {"GraphNotes missing", true, ChangedOptions(),
         [](SettingsTest&, registry::Key& k) { k.DeleteValue("GraphNotes"); },
         With(kChangedShown, [](Shown& s) { s.notes = ""; }), false, 2},
        {"BeepEnabled 7", true, ChangedOptions(),
         [](SettingsTest&, registry::Key& k) { k.WriteInteger("BeepEnabled", 7); },
         With(kChangedShown, [](Shown& s) { s.beep = true; }), false, 2},
        {"ftpEnabled 1 with ftpFiletype 2",
         true,
         {},
         [](SettingsTest&, registry::Key& k) {
             // With ftpFiletype 2 the window shows the CSV entry and its record holds 2; the
             // default of 1 shows the bitmap entry.
             k.WriteInteger("ftpEnabled", 1);
             k.WriteInteger("ftpFiletype", 2);
         },
         With(kDefaultsShown,
              [](Shown& s) {
                  s.ftpEnabled = true;
                  s.ftpFiletype = "Data - CSV (*.csv)";
              }),
         false,
         2},
        {"indexes outside their lists",
         true,
         {},
         [](SettingsTest&, registry::Key& k) {
             // Both indexes lie past the end of their lists. The combos show empty text and the
             // record keeps 3 as it was read, but nothing is written back, unlike a value of the
             // wrong type.
             k.WriteInteger("AveragingTimeIndex", 7);
             k.WriteInteger("ftpFiletype", 3);
         },
         With(kDefaultsShown,
              [](Shown& s) {
                  s.countTime = "";
                  s.ftpFiletype = "";
              }),
         false,
         3},
        {"password as REG_SZ",
         true,
         {},
         [](SettingsTest&, registry::Key& k) { k.WriteString("ftpPassword", "pl\xE4in"); },
         With(kDefaultsShown, [](Shown& s) { s.ftpPassword = "pl\xE4in"; }),
         false,
         1},
        {"password sealed by another user", true, ChangedOptions(),
         [](SettingsTest& t, registry::Key& k) {
             // Bytes sealed under another key cannot be unsealed, so only the password field is
             // empty. The other changed members still load and no box appears.
             k.WriteBinaryData("ftpPassword", t.SealedByAnotherUser("s3cr\xE9t"));
         },
         With(kChangedShown, [](Shown& s) { s.ftpPassword = ""; }), false, 2},
    };
    // Config and recorded boxes are reset for each case, so each case starts without a key.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(ConfigHome());
        seams.boxes.shown.clear();
        if (c.stored) {
            // The case's edit also takes the fixture, but Store wants a one-argument function, so
            // a lambda binds *this. An empty std::function makes Store skip the edit.
            Store(c.options, c.edit ? [&](registry::Key& k) { c.edit(*this, k); }
                                    : std::function<void(registry::Key&)>());
        }
        // When no key was stored, this is empty and is only compared in the cases that write
        // nothing back.
        const std::string before = KeyFileText();
        Start();
        EXPECT_EQ(ShownNow(), c.shown);
        // No case raises a box: every bad stored value is handled without asking the user.
        EXPECT_TRUE(seams.boxes.shown.empty());
        EXPECT_EQ(window->settingsRecord().ftpFiletype, c.ftpFiletype);
        if (c.defaultsWrittenBack) {
            ExpectDefaultsStored();
        } else {
            EXPECT_EQ(KeyFileText(), before);
        }
        // Destroying the window runs its exit save. The next case wipes the config first, so that
        // save does not carry over.
        window.reset();
    }
}

// Ticking the automatic maximum takes title, notes and span from their controls, so those must
// already show the loaded values when it is ticked.
TEST_F(SettingsTest, AnAutomaticMaximumKeepsTheLoadedGraphSettings) {
    // Only the automatic-maximum flag differs from ChangedOptions. The record and controls must
    // still hold the stored title, notes, span and maximum, not values read from controls that had
    // not been filled yet.
    plotwick::Options stored = ChangedOptions();
    stored.YMaxAutoEnabled = true;
    Store(stored);
    Start();
    const plotwick::Options& record = window->settingsRecord();
    EXPECT_EQ(record.GraphTitle, stored.GraphTitle);
    EXPECT_EQ(record.GraphNotes, stored.GraphNotes);
    EXPECT_EQ(record.MaxSpan, stored.MaxSpan);
    EXPECT_EQ(record.YMaxValue, stored.YMaxValue);
    EXPECT_TRUE(record.YMaxAutoEnabled);
    // The chart takes its title from the loaded settings while the automatic maximum is on.
    EXPECT_EQ(ShownNow(), With(kChangedShown, [](Shown& s) { s.yMaxAuto = true; }));
    EXPECT_EQ(Form().Chart1->titleText(), stored.GraphTitle);
    EXPECT_TRUE(Form().Chart1->automaticMaximum());
    EXPECT_TRUE(seams.boxes.shown.empty());
}

// These raw edits are a BeepEnabled outside 0 and 1, and a password stored as plain text; both
// should be rewritten in the writer's own form.
TEST_F(SettingsTest, ValuesAreWrittenBackInTheirOwnFormsAtExit) {
    Store(ChangedOptions(), [](registry::Key& k) {
        k.WriteInteger("BeepEnabled", 7);
        k.WriteString("ftpPassword", "pl\xE4in");
    });
    Start();
    // The reset runs the exit save that the checks below inspect.
    window.reset();
    // The 7 loaded as ticked and is saved as 1.
    EXPECT_EQ(StoredInteger("BeepEnabled"), 1);
    EXPECT_EQ(StoredType("ftpPassword"), DataType::Binary);
    EXPECT_EQ(StoredPassword(), "pl\xE4in");
    // Neither byte spelling of the password may appear anywhere in the file's text, so the key
    // holds it only in sealed form.
    for (const char* readable : {"pl\xE4in", "pl\xC3\xA4in"}) {
        EXPECT_EQ(KeyFileText().find(readable), std::string::npos) << readable;
    }
}

// A span of 1.75 is stored as 1 and shows as "1.00": the fraction is dropped, not rounded up.
TEST_F(SettingsTest, TheSpanIsKeptInWholeHours) {
    struct Case {
        double span;
        std::int32_t stored;
        std::string shown;
    };
    for (const Case& c : {Case{24.0, 24, "24.00"}, Case{1.75, 1, "1.00"}}) {
        SCOPED_TRACE(c.span);
        Start();
        // The record is set directly, without going through the edit; the exit save stores what
        // the record holds.
        window->settingsRecord().MaxSpan = c.span;
        window.reset();
        EXPECT_EQ(StoredInteger("MaxSpan"), c.stored);
        Start();
        EXPECT_EQ(Text(Form().EditMaxSpan), c.shown);
        window.reset();
    }
}

TEST_F(SettingsTest, SettingsChangedWhileConnectedShowAtTheNextStart) {
    seams.driver.addBridge(CounterBridge(3));
    Start();
    ASSERT_TRUE(Connected());
    // A yes is queued for any confirmation box the changes raise while connected.
    seams.boxes.answers = {true};
    Form().ValUnits->setCurrentIndex(4);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the signal
    // is emitted by hand to run the window's handler.
    emit Form().ValUnits->activated(4);
    Form().CountTime->setCurrentIndex(3);
    emit Form().CountTime->activated(3);
    window.reset();

    Start();
    ASSERT_TRUE(Connected());
    // Index 4 shows the changed units of kChangedShown, and CountTime index 3 shows "1 minute".
    EXPECT_EQ(Text(Form().ValUnits), "\xB5Sv/hr");
    EXPECT_EQ(Text(Form().CountTime), "1 minute");
    // The saved unit index also reaches the connected counter at the next start.
    EXPECT_EQ(Link().units, 4);
    EXPECT_EQ(Boxes(), Texts{});
}

TEST_F(SettingsTest, RestoreDefaultOptionsAsksFirst) {
    const std::string question = "Are you sure you want to reset all settings to defaults?";
    const std::string restart = "Restart the program for changes to take effect.";
    struct Case {
        bool answer;
        Texts messages;
        std::string titleInRecord;
        std::string titleAtNextStart;
    };
    // With a yes, the defaults are written at once, the restart message follows and the record's
    // title is reset. With a no, nothing changes, so the title edited below is saved at exit and
    // shows at the next start.
    const std::vector<Case> cases = {
        {true, {restart}, "Radiation vs. Time", "Radiation vs. Time"},
        {false, {}, "Cellar \xB5Sv/hr", "Ground floor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        seams.boxes.shown.clear();
        Store(ChangedOptions());
        Start();
        seams.boxes.answers = {c.answer};
        Form().RestoreDefaultOptions->trigger();
        // The question is asked in both cases; Boxes() with no kind lists the other messages.
        EXPECT_EQ(Boxes(BoxKind::Confirm), Texts{question});
        EXPECT_EQ(Boxes(), c.messages);
        // The controls keep the changed values either way until the program restarts.
        EXPECT_EQ(ShownNow(), kChangedShown);
        EXPECT_EQ(window->settingsRecord().GraphTitle, c.titleInRecord);
        if (c.answer) ExpectDefaultsStored();

        // The title is changed in both the control and the record. After a yes, the next start
        // still shows the default title, so the exit save does not overwrite the restored
        // defaults.
        Form().EditChartTitle->setAnsiText("Ground floor");
        window->settingsRecord().GraphTitle = "Ground floor";
        window.reset();
        Start();
        EXPECT_EQ(Text(Form().EditChartTitle), c.titleAtNextStart);
        window.reset();
    }
}

// The lines of standard error that name the file.
Texts LinesNaming(const std::string& said, const fs::path& file) {
    Texts lines;
    std::size_t start = 0;
    // The text is split at each newline, and a last line without a newline is kept. For example,
    // "a\nb" gives "a" and "b", while a trailing newline ends the loop without adding an empty
    // line.
    while (start < said.size()) {
        const std::size_t end = said.find('\n', start);
        // When no newline remains, end is npos, so end - start is huge and substr clamps it to the
        // rest of the text.
        const std::string line = said.substr(start, end - start);
        if (line.find(file.string()) != std::string::npos) lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

TEST_F(SettingsTest, ASettingsFileThatCannotBeUsedIsMovedAsideAtStart) {
    struct Case {
        const char* what;
        std::function<void(SettingsTest&)> arrange;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"all settings and one unparsable line",
         [](SettingsTest& t) {
             Store(ChangedOptions());
             // Valid settings are followed by an appended assignment and a line that is not one;
             // this must reject the file as a whole.
             std::ofstream(t.KeyFile(), std::ios::binary | std::ios::app)
                 << "\"Imported\"=dword:1\r\nno value line\r\n";
         },
         "cannot be parsed"},
        // Reading the process's own memory at offset 0 fails with EIO, for root too.
        {"a read error",
         [](SettingsTest& t) {
             fs::create_directories(t.KeyFile().parent_path());
             fs::create_symlink("/proc/self/mem", t.KeyFile());
         },
         "cannot be read (Input/output error)"},
        {"a named pipe",
         [](SettingsTest& t) {
             fs::create_directories(t.KeyFile().parent_path());
             // A start that opened this pipe for reading would block; PipeWatch below detects
             // that.
             ASSERT_EQ(mkfifo(t.KeyFile().c_str(), 0600), 0);
         },
         "is not a regular file"},
    };
    // The unusable file is expected under the same name with ".bad" appended.
    const fs::path bad = KeyFile().string() + ".bad";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(ConfigHome());
        seams.boxes.shown.clear();
        c.arrange(*this);
        // This snapshot of what sits at the key path is compared with what ends up at the .bad
        // path.
        const std::string before = scratch::WhatIsAt(KeyFile());

        velnor_testing::PipeWatch watch({KeyFile()});
        ::testing::internal::CaptureStderr();
        Start();
        const std::string said = ::testing::internal::GetCapturedStderr();
        // Stop returns true when the start waited on the pipe.
        EXPECT_FALSE(watch.Stop()) << "the start waited on the pipe";

        EXPECT_EQ(ShownNow(), kDefaultsShown);
        EXPECT_EQ(Boxes(), Texts{});
        // The defaults are shown and written to a new key file once the old one has been moved
        // aside.
        ExpectDefaultsStored();
        EXPECT_EQ(scratch::WhatIsAt(bad), before);
        // Exactly one stderr line names the key file, and it names the problem and where the file
        // went.
        EXPECT_EQ(LinesNaming(said, KeyFile()),
                  Texts{std::string(program_invocation_short_name) + ": the settings file " +
                        KeyFile().string() + " " + c.problem + "; moved it to " + bad.string() +
                        ", the default settings are used"});
        window.reset();
        // The exit save writes the new file and leaves the moved one as it was.
        EXPECT_EQ(scratch::WhatIsAt(bad), before);
    }
}

// The password stays stored as it was while the key is damaged: once the key is mended, the next
// start shows it again.
TEST_F(SettingsTest, ADamagedSealKeyHidesOnlyThePasswordAndSaysWhy) {
    const fs::path sealKey = fs::path(DataHome()) / "Velnor" / "seal.key";
    const fs::path good = fs::path(DataHome()) / "good.key";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a named pipe", [&] { ASSERT_EQ(mkfifo(sealKey.c_str(), 0600), 0); },
         "it is not a regular file"},
        {"a link to the user's key", [&] { fs::create_symlink(good, sealKey); },
         "it is a symbolic link"},
        {"readable by all",
         [&] {
             fs::copy_file(good, sealKey);
             fs::permissions(sealKey, fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::others_read);
         },
         "group or others have access to it (mode 0644)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreChangedSettingsAfresh();
        // The sealed bytes are kept so the check after exit can prove the unreadable password was
        // not overwritten.
        const std::vector<std::uint8_t> stored = StoredBytes("ftpPassword");
        fs::rename(sealKey, good);
        c.arrange();
        const std::string before = scratch::WhatIsAt(sealKey);

        velnor_testing::PipeWatch watch({sealKey});
        ::testing::internal::CaptureStderr();
        Start();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(watch.Stop()) << "the start waited on the pipe";

        // Only the password is hidden; every other changed member still loads.
        EXPECT_EQ(ShownNow(), With(kChangedShown, [](Shown& s) { s.ftpPassword = ""; }));
        EXPECT_EQ(Boxes(), Texts{});
        EXPECT_EQ(LinesNaming(said, sealKey),
                  Texts{std::string(program_invocation_short_name) + ": the sealing key " +
                        sealKey.string() + " is not used: " + c.reason});
        window.reset();
        // With no password to seal at exit, the damaged key is not touched and the stored bytes
        // stay the same.
        EXPECT_EQ(Boxes(), Texts{}) << "no password to seal at exit";
        EXPECT_EQ(scratch::WhatIsAt(sealKey), before) << "the damaged key was replaced";
        EXPECT_EQ(StoredBytes("ftpPassword"), stored);

        // Putting the real key back lets the same stored bytes unseal again, so the next start
        // shows the password.
        fs::remove(sealKey);
        fs::rename(good, sealKey);
        Start();
        EXPECT_EQ(ShownNow(), kChangedShown);
        window.reset();
    }
}

// A stored password that the damaged key could not unseal goes only when the user puts another in
// its place (even an empty one) or restores the defaults.
TEST_F(SettingsTest, APasswordThatCouldNotBeUnsealedGoesOnlyWhenReplaced) {
    const fs::path sealKey = fs::path(DataHome()) / "Velnor" / "seal.key";
    struct Case {
        const char* what;
        std::function<void(SettingsTest&)> act;
        std::string passwordAtNextStart;
        Texts boxes;
    };
    // The first two cases leave the stored password as it was. A typed password, even an empty one
    // after a typed one, or the restored defaults replace it at exit.
    const std::vector<Case> cases = {
        {"nothing changed", [](SettingsTest&) {}, "s3cr\xE9t", {}},
        {"the FTP panel taken again",
         [](SettingsTest& t) { t.window->FTPEditSettings(); },
         "s3cr\xE9t",
         {}},
        {"a new password",
         [](SettingsTest& t) {
             t.Form().FTPPassword->setAnsiText("typed");
             t.window->FTPEditSettings();
         },
         "typed",
         {}},
        {"typed and taken out again",
         [](SettingsTest& t) {
             t.Form().FTPPassword->setAnsiText("typed");
             t.window->FTPEditSettings();
             t.Form().FTPPassword->setAnsiText("");
             t.window->FTPEditSettings();
         },
         "",
         {}},
        {"the defaults restored",
         [](SettingsTest& t) {
             t.seams.boxes.answers = {true};
             t.Form().RestoreDefaultOptions->trigger();
         },
         "",
         {"Restart the program for changes to take effect."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreChangedSettingsAfresh();
        // Adding group read makes the key unusable at start, so the password field opens empty.
        fs::permissions(sealKey, fs::perms::group_read, fs::perm_options::add);
        ::testing::internal::CaptureStderr();
        Start();
        EXPECT_EQ(Text(Form().FTPPassword), "");
        // Mended while the program runs, so that a new password can be sealed at exit.
        fs::permissions(sealKey, fs::perms::group_read, fs::perm_options::remove);
        c.act(*this);
        window.reset();
        ::testing::internal::GetCapturedStderr();
        // Only restoring the defaults raises a box, the restart message.
        EXPECT_EQ(Boxes(), c.boxes);
        Start();
        EXPECT_EQ(Text(Form().FTPPassword), c.passwordAtNextStart);
        window.reset();
    }
}

TEST_F(SettingsTest, AKeyThatRefusesWritesSaysSoAtStartAndAtExit) {
    // A regular file where the key's folder belongs: no key can be read or made under it.
    fs::create_directories(ConfigHome());
    // A file where the key's folder should be makes the start's write-back fail once. The exit
    // save fails again, so two boxes are expected in all.
    std::ofstream(fs::path(ConfigHome()) / "Velnor") << "not a folder";
    Start();
    EXPECT_EQ(Boxes(), Texts{kSaveError});
    EXPECT_EQ(ShownNow(), kDefaultsShown);
    window.reset();
    EXPECT_EQ(Boxes(), (Texts{kSaveError, kSaveError}));
}

// Once the new settings file has the name, a folder that cannot be opened to be synced (one that
// may be searched and written but not read) takes the save; a folder whose sync fails does not.
TEST_F(SettingsTest, OnlyAFolderSyncThatFailsFailsASaveWhoseFileStands) {
    using os::testing::WriteStep;
    struct Case {
        WriteStep step;
        int error;
        Texts boxes;
    };
    // If opening the folder for its sync fails with EACCES, the save still stands with no box. If
    // the sync itself fails with EIO, a box appears. In both cases the new title "Attic" shows at
    // the next start, because the file already has its name.
    const Case cases[] = {
        {WriteStep::FolderOpened, EACCES, {}},
        {WriteStep::FolderSynced, EIO, {kSaveError}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.step)) + " " + std::strerror(c.error));
        fs::remove_all(ConfigHome());
        seams.boxes.shown.clear();
        Store(ChangedOptions());
        Start();
        window->settingsRecord().GraphTitle = "Attic";
        {
            // The failure is scoped to the reset, so only the exit save meets it.
            const os::testing::FailingStep failing(c.step, c.error);
            window.reset();
        }
        EXPECT_EQ(Boxes(), c.boxes);
        Start();
        EXPECT_EQ(Text(Form().EditChartTitle), "Attic");
        window.reset();
    }
}

// A folder where the settings file belongs is left alone; each time it keeps the settings from
// being read or saved, standard error says why.
TEST_F(SettingsTest, AFolderInPlaceOfTheSettingsFileSaysWhyAtStartAndAtExit) {
    // The folder gets an entry inside, which is checked at the end to prove nothing removed or
    // replaced it.
    fs::create_directories(KeyFile() / "inside");
    const std::string start = std::string(program_invocation_short_name) + ": the settings file " +
                              KeyFile().string() + " is a folder; it is left as it is and ";
    ::testing::internal::CaptureStderr();
    Start();
    std::string said = ::testing::internal::GetCapturedStderr();
    // At start the load falls back to the defaults, then writing them back fails, which gives one
    // box and two stderr lines.
    EXPECT_EQ(Boxes(), Texts{kSaveError});
    EXPECT_EQ(ShownNow(), kDefaultsShown);
    EXPECT_EQ(LinesNaming(said, KeyFile()),
              (Texts{start + "the default settings are used", start + "no settings are saved"}));
    ::testing::internal::CaptureStderr();
    window.reset();
    said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Boxes(), (Texts{kSaveError, kSaveError}));
    // The exit save fails once more, which adds a second box and one more line.
    EXPECT_EQ(LinesNaming(said, KeyFile()), Texts{start + "no settings are saved"});
    EXPECT_TRUE(fs::is_directory(KeyFile() / "inside"));
}

}  // namespace
}  // namespace graph_test
