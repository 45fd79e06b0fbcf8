/*
 * Tests the settings store by writing Options with plotwick::WriteSettings and reading them back
 * with ReadSettings inside a scratch home. In that home the config folder holds the key as a .reg
 * text file and the data folder holds the seal key. Most tests first write a full set of values,
 * then change or remove raw values through registry::Key, so that the reader meets a wrong type, a
 * missing value or an odd encoding. The password is stored sealed as binary, and several tests
 * spoil or replace the seal key to check what a later read and write do. ExpectSame checks all
 * nineteen fields after each round trip.
 */
#include "settings_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "changed_options.h"
#include "registry.h"
#include "scratch.h"
#include "seal.h"

namespace fs = std::filesystem;
using plotwick::Options;
using registry::DataType;

namespace {

using plotwick::testing::ChangedOptions;

// Each TEST_F builds a new fixture and so its own scratch::Home. SetUp stops the test before any
// file is touched if that home is not valid.
class SettingsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(home_.valid()); }

    // The key file sits under the config home and the seal key under the data home, so a test can
    // spoil one of them and leave the other alone.
    fs::path VelnorConfig() const { return home_.configHome() / "Velnor"; }
    fs::path KeyFile() const { return VelnorConfig() / "Ticklog.reg"; }
    fs::path SealKeyFile() const { return home_.dataHome() / "Velnor" / "seal.key"; }

    // Reads the bytes unchanged in binary mode. If the file cannot be opened, the stream iterator
    // is already at its end and the result is an empty string.
    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Stores the given settings, then changes raw values of the key.
    static void StoreThenEdit(const Options& options,
                              const std::function<void(registry::Key&)>& edit) {
        // The full write comes first, so the edit acts on a complete key and changes or removes
        // just one value. The key is closed before the caller reads the settings again.
        ASSERT_TRUE(plotwick::WriteSettings(options));
        registry::Key key;
        ASSERT_TRUE(key.OpenKey(plotwick::kSettingsKey, false));
        edit(key);
        key.CloseKey();
    }

    // Returns the raw dword as it lies in the key, apart from any conversion ReadSettings applies,
    // so a test can see how a value was saved, for example MaxSpan as whole hours.
    static std::int32_t StoredInteger(const char* name) {
        registry::Key key;
        EXPECT_TRUE(key.OpenKeyReadOnly(plotwick::kSettingsKey));
        return key.ReadInteger(name);
    }

    // Each field is compared on its own so a failure names it. The doubles are compared with
    // EXPECT_EQ, so rounded or converted values must match exactly.
    static void ExpectSame(const Options& actual, const Options& expected) {
        EXPECT_EQ(actual.UnitsIndex, expected.UnitsIndex);
        EXPECT_EQ(actual.AveragingTimeIndex, expected.AveragingTimeIndex);
        EXPECT_EQ(actual.BeepEnabled, expected.BeepEnabled);
        EXPECT_EQ(actual.AlarmEnabled, expected.AlarmEnabled);
        EXPECT_EQ(actual.AlarmLevel, expected.AlarmLevel);
        EXPECT_EQ(actual.AlarmBuzzer, expected.AlarmBuzzer);
        EXPECT_EQ(actual.GraphTitle, expected.GraphTitle);
        EXPECT_EQ(actual.GraphNotes, expected.GraphNotes);
        EXPECT_EQ(actual.YMaxAutoEnabled, expected.YMaxAutoEnabled);
        EXPECT_EQ(actual.YMaxValue, expected.YMaxValue);
        EXPECT_EQ(actual.MaxSpan, expected.MaxSpan);
        EXPECT_EQ(actual.ftpHost, expected.ftpHost);
        EXPECT_EQ(actual.ftpUsername, expected.ftpUsername);
        EXPECT_EQ(actual.ftpPassword, expected.ftpPassword);
        EXPECT_EQ(actual.ftpDirectory, expected.ftpDirectory);
        EXPECT_EQ(actual.ftpFilename, expected.ftpFilename);
        EXPECT_EQ(actual.ftpFiletype, expected.ftpFiletype);
        EXPECT_EQ(actual.ftpInterval, expected.ftpInterval);
        EXPECT_EQ(actual.ftpEnabled, expected.ftpEnabled);
    }

    scratch::Home home_{"velnor-settings"};
};

// On a first run the read fails and does not create the key file. Writing the defaults then yields
// exactly the listed lines.
TEST_F(SettingsStoreTest, FirstRunFindsNoKeyAndTheDefaultsWriteAllNineteenValues) {
    Options options;
    EXPECT_FALSE(plotwick::ReadSettings(options));
    EXPECT_FALSE(fs::exists(KeyFile()));

    plotwick::SetDefaults(options);
    ASSERT_TRUE(plotwick::WriteSettings(options));

    const std::string file = ReadFile(KeyFile());
    // These are lines of the .reg text. The header names the key path, integers and booleans
    // appear as eight hex digits, and doubles appear as hex byte lists. An empty password is still
    // an empty binary value, written as hex: with nothing after it.
    for (const char* line : {"[HKEY_CURRENT_USER\\Software\\Velnor\\Ticklog]",
                             "\"UnitsIndex\"=dword:00000002",
                             "\"AveragingTimeIndex\"=dword:00000002",
                             "\"BeepEnabled\"=dword:00000001",
                             "\"AlarmEnabled\"=dword:00000000",
                             "\"AlarmLevel\"=hex:00,00,00,00,00,00,f0,3f",
                             "\"AlarmBuzzer\"=dword:00000001",
                             "\"GraphTitle\"=\"Radiation vs. Time\"",
                             "\"GraphNotes\"=\"\"",
                             "\"YMaxAutoEnabled\"=dword:00000001",
                             "\"YMaxValue\"=hex:00,00,00,00,00,00,f0,3f",
                             "\"MaxSpan\"=dword:00000030",
                             "\"ftpHost\"=\"\"",
                             "\"ftpUsername\"=\"\"",
                             "\"ftpPassword\"=hex:",
                             "\"ftpDirectory\"=\"\"",
                             "\"ftpFilename\"=\"radiation.jpg\"",
                             "\"ftpInterval\"=dword:0000000a",
                             "\"ftpFiletype\"=dword:00000001",
                             "\"ftpEnabled\"=dword:00000000"}) {
        EXPECT_NE(file.find(line), std::string::npos) << line;
    }

    registry::Key key;
    ASSERT_TRUE(key.OpenKeyReadOnly(plotwick::kSettingsKey));
    // An empty password is kept as a binary value, not as a string and not left out.
    EXPECT_EQ(key.GetDataType("ftpPassword"), registry::DataType::Binary);
    EXPECT_TRUE(key.ReadBinaryData("ftpPassword").empty());

    // Loading into ChangedOptions rather than a default Options means every field must be set by
    // the read for the result to equal Options{}. A field the read skipped would keep its changed
    // value.
    Options loaded = ChangedOptions();
    ASSERT_TRUE(plotwick::ReadSettings(loaded));
    ExpectSame(loaded, Options{});
}

// Each name must be found at a strictly larger offset than the one before it. previous starts at 0
// while the key header comes first in the file, so the first value also passes.
TEST_F(SettingsStoreTest, ValuesWrittenInTheRegistryOrder) {
    ASSERT_TRUE(plotwick::WriteSettings(Options{}));
    const std::string file = ReadFile(KeyFile());
    std::size_t previous = 0;
    for (const char* name :
         {"UnitsIndex", "AveragingTimeIndex", "BeepEnabled", "AlarmEnabled", "AlarmLevel",
          "AlarmBuzzer", "GraphTitle", "GraphNotes", "YMaxAutoEnabled", "YMaxValue", "MaxSpan",
          "ftpHost", "ftpUsername", "ftpPassword", "ftpDirectory", "ftpFilename", "ftpInterval",
          "ftpFiletype", "ftpEnabled"}) {
        const std::size_t at = file.find("\"" + std::string(name) + "\"=");
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, previous) << name;
        previous = at;
    }
}

// A full round trip of values that differ from the defaults must return each of them exactly.
TEST_F(SettingsStoreTest, ChangedSettingsComeBackUnchanged) {
    ASSERT_TRUE(plotwick::WriteSettings(ChangedOptions()));
    Options loaded;
    ASSERT_TRUE(plotwick::ReadSettings(loaded));
    ExpectSame(loaded, ChangedOptions());
}

// The indexes are not checked against any list. -1, 9 and 7 are stored and read back as they are.
TEST_F(SettingsStoreTest, ItemIndexesOutsideTheirListsAreTakenUnchecked) {
    Options options;
    options.UnitsIndex = 9;
    options.AveragingTimeIndex = 7;
    options.ftpFiletype = -1;
    ASSERT_TRUE(plotwick::WriteSettings(options));
    Options loaded;
    ASSERT_TRUE(plotwick::ReadSettings(loaded));
    EXPECT_EQ(loaded.UnitsIndex, 9);
    EXPECT_EQ(loaded.AveragingTimeIndex, 7);
    EXPECT_EQ(loaded.ftpFiletype, -1);
}

// Each case writes a full set of values and then spoils one of them. A value of the wrong type, or
// a missing non-text value, makes the whole read return false. Missing texts behave differently,
// as the next test shows.
TEST_F(SettingsStoreTest, ABadOrMissingValueFailsTheRead) {
    const std::vector<std::pair<const char*, std::function<void(registry::Key&)>>> cases = {
        {"UnitsIndex as text", [](registry::Key& k) { k.WriteString("UnitsIndex", "2"); }},
        {"AlarmLevel of 4 bytes",
         [](registry::Key& k) {
             // Four bytes stand where the reader needs the eight bytes of a double.
             k.WriteBinaryData("AlarmLevel", {0, 0, 0x80, 0x3f});
         }},
        {"YMaxValue as dword", [](registry::Key& k) { k.WriteInteger("YMaxValue", 1); }},
        {"BeepEnabled as binary",
         [](registry::Key& k) {
             k.WriteBinaryData("BeepEnabled", {1, 0, 0, 0});
         }},
        {"MaxSpan missing", [](registry::Key& k) { k.DeleteValue("MaxSpan"); }},
        {"MaxSpan as double", [](registry::Key& k) { k.WriteFloat("MaxSpan", 24.0); }},
        {"ftpEnabled missing", [](registry::Key& k) { k.DeleteValue("ftpEnabled"); }},
        {"GraphTitle as dword", [](registry::Key& k) { k.WriteInteger("GraphTitle", 5); }},
        {"ftpPassword as dword", [](registry::Key& k) { k.WriteInteger("ftpPassword", 5); }},
    };
    for (const auto& [what, edit] : cases) {
        SCOPED_TRACE(what);
        StoreThenEdit(ChangedOptions(), edit);
        Options loaded;
        EXPECT_FALSE(plotwick::ReadSettings(loaded));
    }
}

// A missing text value is not a failure. Only that field comes back empty and every other field
// loads, and a missing password also loads as empty.
TEST_F(SettingsStoreTest, MissingTextsReadAsEmptyAndTheRestLoads) {
    const std::vector<std::pair<const char*, rtl::AnsiString Options::*>> cases = {
        {"GraphNotes", &Options::GraphNotes},
        {"GraphTitle", &Options::GraphTitle},
        {"ftpHost", &Options::ftpHost},
        {"ftpPassword", &Options::ftpPassword},
    };
    for (const auto& [name, member] : cases) {
        SCOPED_TRACE(name);
        StoreThenEdit(ChangedOptions(),
                      [name](registry::Key& k) { ASSERT_TRUE(k.DeleteValue(name)); });
        Options loaded;
        ASSERT_TRUE(plotwick::ReadSettings(loaded));
        Options expected = ChangedOptions();
        (expected.*member).clear();
        ExpectSame(loaded, expected);
    }
}

// An expand string is read as its raw text, without expanding %HOME%. A string with an embedded
// NUL is cut there, so the 11 bytes "up.csv\0rest" load as "up.csv".
TEST_F(SettingsStoreTest, AnExpandStringTextIsTakenUnexpanded) {
    StoreThenEdit(ChangedOptions(), [](registry::Key& k) {
        k.WriteExpandString("GraphNotes", "%HOME%\\notes");
        k.WriteString("ftpFilename", std::string("up.csv\0rest", 11));
    });
    Options loaded;
    ASSERT_TRUE(plotwick::ReadSettings(loaded));
    EXPECT_EQ(loaded.GraphNotes, "%HOME%\\notes");
    EXPECT_EQ(loaded.ftpFilename, "up.csv");
}

// A stored 7 reads as true, and the next write stores 1, both in the key and as dword text in the
// file.
TEST_F(SettingsStoreTest, AnyNonZeroBooleanReadsTrueAndIsWrittenBackAsOne) {
    StoreThenEdit(Options{}, [](registry::Key& k) { k.WriteInteger("BeepEnabled", 7); });
    Options loaded;
    ASSERT_TRUE(plotwick::ReadSettings(loaded));
    EXPECT_TRUE(loaded.BeepEnabled);

    ASSERT_TRUE(plotwick::WriteSettings(loaded));
    EXPECT_EQ(StoredInteger("BeepEnabled"), 1);
    EXPECT_NE(ReadFile(KeyFile()).find("\"BeepEnabled\"=dword:00000001"), std::string::npos);
}

// The span is saved as whole hours. 1.75 and 99.99 are truncated to 1 and 99. Anything below 1,
// including 0, -3 and NaN, is saved as 1, and 1e12 is capped at the int32 maximum. The read
// returns the saved hours as a double, so a fraction is lost.
TEST_F(SettingsStoreTest, TheSpanIsSavedAsWholeHoursOfAtLeastOne) {
    const std::vector<std::pair<double, std::int32_t>> cases = {
        {1.75, 1},          {48.0, 48},  {24.0, 24},
        {0.5, 1},           {0.0, 1},    {-3.0, 1},
        {std::nan(""), 1},  {99.99, 99}, {2147483647.0, 2147483647},
        {1e12, 2147483647},
    };
    for (const auto& [span, hours] : cases) {
        SCOPED_TRACE(span);
        Options options;
        options.MaxSpan = span;
        ASSERT_TRUE(plotwick::WriteSettings(options));
        EXPECT_EQ(StoredInteger("MaxSpan"), hours);
        Options loaded;
        ASSERT_TRUE(plotwick::ReadSettings(loaded));
        EXPECT_EQ(loaded.MaxSpan, static_cast<double>(hours));
    }
}

// A stored span of zero or less, down to the int32 minimum, loads as 48 hours. Positive spans load
// unchanged, and the other fields are unaffected either way.
TEST_F(SettingsStoreTest, AStoredSpanOfZeroOrLessLoadsAsFortyEightHours) {
    const std::vector<std::pair<std::int32_t, double>> cases = {
        {0, 48.0},
        {-3, 48.0},
        {std::numeric_limits<std::int32_t>::min(), 48.0},
        {1, 1.0},
        {24, 24.0}};
    for (const auto& [stored, span] : cases) {
        SCOPED_TRACE(stored);
        StoreThenEdit(ChangedOptions(),
                      [stored](registry::Key& k) { k.WriteInteger("MaxSpan", stored); });
        Options loaded;
        ASSERT_TRUE(plotwick::ReadSettings(loaded));
        Options expected = ChangedOptions();
        expected.MaxSpan = span;
        ExpectSame(loaded, expected);
    }
}

TEST_F(SettingsStoreTest, FtpSwitchAndCsvFiletypeReadBack) {
    StoreThenEdit(Options{}, [](registry::Key& k) {
        k.WriteInteger("ftpEnabled", 1);
        k.WriteInteger("ftpFiletype", 2);
    });
    Options loaded;
    ASSERT_TRUE(plotwick::ReadSettings(loaded));
    EXPECT_TRUE(loaded.ftpEnabled);
    EXPECT_EQ(loaded.ftpFiletype, 2);
}

// A password left as a plain or expand string loads byte for byte, including bytes above 0x7F. The
// next write turns it into a sealed binary value. The file must then hold it neither as its ASCII
// prefix, nor as UTF-8, nor as UTF-16, nor as the .reg hex list, and a further read must unseal it
// again.
TEST_F(SettingsStoreTest, APasswordStoredAsTextLoadsAsIsAndIsSavedSealed) {
    const std::string password = "hunter2-\xE9t\xE9";  // "été" in code page 1252
    for (bool expand : {false, true}) {
        SCOPED_TRACE(expand);
        StoreThenEdit(Options{}, [&](registry::Key& k) {
            if (expand) {
                k.WriteExpandString("ftpPassword", password);
            } else {
                k.WriteString("ftpPassword", password);
            }
        });
        Options loaded;
        ASSERT_TRUE(plotwick::ReadSettings(loaded));
        EXPECT_EQ(loaded.ftpPassword, password);

        ASSERT_TRUE(plotwick::WriteSettings(loaded));
        {
            registry::Key key;
            ASSERT_TRUE(key.OpenKeyReadOnly(plotwick::kSettingsKey));
            EXPECT_EQ(key.GetDataType("ftpPassword"), DataType::Binary);
        }
        const std::string file = ReadFile(KeyFile());
        const std::string ascii = "hunter2";
        std::string utf16;
        // Pairs each ASCII character with a zero byte, which is that prefix in UTF-16
        // little-endian form.
        for (char c : ascii) utf16 += std::string{c, '\0'};
        EXPECT_EQ(file.find(ascii), std::string::npos);
        EXPECT_EQ(file.find("hunter2-\xC3\xA9t\xC3\xA9"), std::string::npos);
        EXPECT_EQ(file.find(utf16), std::string::npos);
        EXPECT_EQ(file.find("68,75,6e,74,65,72,32"), std::string::npos);  // its bytes in hex

        Options again;
        ASSERT_TRUE(plotwick::ReadSettings(again));
        EXPECT_EQ(again.ftpPassword, password);
    }
}

// XOR-ing every byte with the same nonzero constant gives a key of the same length that differs in
// every byte. The sealed password no longer unseals and loads empty, yet the read still succeeds
// and every other field loads.
TEST_F(SettingsStoreTest, APasswordSealedForAnotherUserLoadsEmptyAndTheRestLoads) {
    ASSERT_TRUE(plotwick::WriteSettings(ChangedOptions()));
    ASSERT_TRUE(fs::exists(SealKeyFile()));
    std::string otherKey = ReadFile(SealKeyFile());
    for (char& byte : otherKey) byte = static_cast<char>(byte ^ 0x5A);
    // The temporary stream is destroyed at the end of this statement, so the key file is complete
    // before the read.
    std::ofstream(SealKeyFile(), std::ios::binary | std::ios::trunc) << otherKey;

    Options loaded;
    ASSERT_TRUE(plotwick::ReadSettings(loaded));
    Options expected = ChangedOptions();
    expected.ftpPassword.clear();
    ExpectSame(loaded, expected);
}

// A seal key that is refused (its mode, a link in its place, its length) or another key in its
// place hides the password, but the stored value is kept: a save writes its bytes back as they
// were read, and once the key is mended the password unseals again. Until then a new password
// cannot be sealed; once it can, it takes the old one's place.
TEST_F(SettingsStoreTest, APasswordThatCannotBeUnsealedIsWrittenBackAsItWasRead) {
    // good keeps the working key while each case puts something else in its place.
    const fs::path good = home_.dataHome() / "good.key";
    struct Case {
        const char* what;
        std::function<void()> spoil;
        bool refused;  // no new password can be sealed either
    };
    // In the first three cases the store refuses the seal key because of its mode, a symlink or
    // its length. In the last case seal::Seal makes a fresh key, because the old one was moved
    // away; that key works, so a new password can be sealed with it.
    const Case cases[] = {
        {"readable by all",
         [&] {
             fs::copy_file(good, SealKeyFile());
             fs::permissions(SealKeyFile(), fs::perms::others_read | fs::perms::group_read,
                             fs::perm_options::add);
         },
         true},
        {"a link to the key", [&] { fs::create_symlink(good, SealKeyFile()); }, true},
        {"cut short",
         [&] {
             std::ofstream(SealKeyFile(), std::ios::binary) << ReadFile(good).substr(0, 16);
             fs::permissions(SealKeyFile(), fs::perms::owner_read | fs::perms::owner_write);
         },
         true},
        {"another key", [&] { ASSERT_FALSE(seal::Seal("makes a new key").empty()); }, false},
    };
    // Reads the raw sealed bytes of ftpPassword, without unsealing them.
    const auto storedPassword = [] {
        registry::Key key;
        EXPECT_TRUE(key.OpenKeyReadOnly(plotwick::kSettingsKey));
        return key.ReadBinaryData("ftpPassword");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both homes are cleared so that the write makes a fresh seal key and a fresh sealed
        // password for each case.
        fs::remove_all(home_.configHome());
        fs::remove_all(home_.dataHome());
        ASSERT_TRUE(plotwick::WriteSettings(ChangedOptions()));
        const std::vector<std::uint8_t> stored = storedPassword();
        ASSERT_FALSE(stored.empty());
        // The working key is moved aside first, so that spoil can copy it, link to it or cut it
        // short in its old place.
        fs::rename(SealKeyFile(), good);
        c.spoil();

        ::testing::internal::CaptureStderr();
        Options loaded;
        std::vector<std::uint8_t> unopened;
        // The two-argument read leaves ftpPassword empty and returns the sealed bytes it could not
        // open in unopened.
        ASSERT_TRUE(plotwick::ReadSettings(loaded, unopened));
        Options expected = ChangedOptions();
        expected.ftpPassword.clear();
        ExpectSame(loaded, expected);
        EXPECT_EQ(unopened, stored);
        // Passing unopened back to the write stores those bytes unchanged, so the value matches
        // what was first sealed.
        ASSERT_TRUE(plotwick::WriteSettings(loaded, unopened));
        EXPECT_EQ(storedPassword(), stored);
        Options changed = loaded;
        changed.ftpPassword = "new";
        if (c.refused) {
            // With a refused key a new password cannot be sealed. The write fails and the old
            // sealed bytes stay in place.
            EXPECT_FALSE(plotwick::WriteSettings(changed, unopened));
            EXPECT_EQ(storedPassword(), stored);
        }
        ::testing::internal::GetCapturedStderr();

        // Once the working key is back, the password unseals, all fields load, and unopened comes
        // back empty.
        fs::remove(SealKeyFile());
        fs::rename(good, SealKeyFile());
        Options mended;
        ASSERT_TRUE(plotwick::ReadSettings(mended, unopened));
        ExpectSame(mended, ChangedOptions());
        EXPECT_TRUE(unopened.empty());

        ASSERT_TRUE(plotwick::ReadSettings(loaded, unopened));
        // Here the old sealed bytes are passed in while the options carry a new password. The read
        // that follows shows the new password took their place.
        ASSERT_TRUE(plotwick::WriteSettings(changed, stored));
        ASSERT_TRUE(plotwick::ReadSettings(loaded, unopened));
        EXPECT_EQ(loaded.ftpPassword, "new");
    }
}

// A regular file stands where the Velnor folder must go. The write fails, the read fails, and the
// file keeps its content.
TEST_F(SettingsStoreTest, AFolderThatCannotBeMadeFailsTheWrite) {
    fs::create_directories(VelnorConfig().parent_path());
    std::ofstream(VelnorConfig()) << "not a folder";
    EXPECT_FALSE(plotwick::WriteSettings(Options{}));
    Options loaded;
    EXPECT_FALSE(plotwick::ReadSettings(loaded));
    EXPECT_EQ(ReadFile(VelnorConfig()), "not a folder");
}

// A non-empty folder occupies the key file's path. The write fails and leaves the folder in place.
TEST_F(SettingsStoreTest, AKeyFileThatCannotBeReplacedFailsTheWrite) {
    fs::create_directories(KeyFile() / "occupied");
    EXPECT_FALSE(plotwick::WriteSettings(Options{}));
    EXPECT_TRUE(fs::is_directory(KeyFile() / "occupied"));
}

// The seal key's folder is a regular file, so sealing fails. Values before ftpPassword in the
// registry order, such as ftpUsername, are already stored, while the password and every value
// after it are absent.
TEST_F(SettingsStoreTest, ASealFailureFailsTheWriteAfterTheValuesBeforeThePassword) {
    fs::create_directories(SealKeyFile().parent_path().parent_path());
    std::ofstream(SealKeyFile().parent_path()) << "not a folder";
    EXPECT_FALSE(plotwick::WriteSettings(ChangedOptions()));

    registry::Key key;
    ASSERT_TRUE(key.OpenKeyReadOnly(plotwick::kSettingsKey));
    EXPECT_EQ(key.ReadString("ftpUsername"), "counter");
    EXPECT_FALSE(key.ValueExists("ftpPassword"));
    EXPECT_FALSE(key.ValueExists("ftpDirectory"));
    EXPECT_FALSE(key.ValueExists("ftpEnabled"));
}

// With an empty password, a damaged seal key or a missing folder for it does not stop the save.
// The password is stored as an empty binary value, but a non-empty password then fails the write.
TEST_F(SettingsStoreTest, WithoutAPasswordAnUnusableSealKeyStopsNoSave) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"damaged key",
         [&] {
             fs::create_directories(SealKeyFile().parent_path());
             std::ofstream(SealKeyFile(), std::ios::binary) << "short";
         }},
        {"no folder for the key",
         [&] {
             fs::create_directories(SealKeyFile().parent_path().parent_path());
             std::ofstream(SealKeyFile().parent_path()) << "not a folder";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home_.configHome());
        fs::remove_all(home_.dataHome());
        c.spoil();
        Options options = ChangedOptions();
        options.ftpPassword.clear();
        ASSERT_TRUE(plotwick::WriteSettings(options));
        {
            registry::Key key;
            ASSERT_TRUE(key.OpenKeyReadOnly(plotwick::kSettingsKey));
            EXPECT_EQ(key.GetDataType("ftpPassword"), registry::DataType::Binary);
            EXPECT_TRUE(key.ReadBinaryData("ftpPassword").empty());
        }
        Options loaded;
        ASSERT_TRUE(plotwick::ReadSettings(loaded));
        ExpectSame(loaded, options);

        options.ftpPassword = "secret";
        EXPECT_FALSE(plotwick::WriteSettings(options));
    }
}

// VELNOR_REGISTRY_FIXTURES is a path defined for the build. The export holds single-byte texts,
// quotes and backslashes, and a password sealed elsewhere that loads as empty. A write and read
// after that give the same values.
TEST_F(SettingsStoreTest, AWindowsExportLoads) {
    fs::create_directories(VelnorConfig());
    fs::copy_file(fs::path(VELNOR_REGISTRY_FIXTURES) / "ticklog-export.reg", KeyFile());

    Options loaded;
    ASSERT_TRUE(plotwick::ReadSettings(loaded));
    Options expected;
    expected.UnitsIndex = 3;
    expected.AveragingTimeIndex = 4;
    expected.BeepEnabled = true;
    expected.AlarmEnabled = true;
    expected.AlarmLevel = 0.25;
    expected.AlarmBuzzer = false;
    expected.GraphTitle = "Radiation vs. Time (\xB5Sv/hr)";
    expected.GraphNotes = "%USERPROFILE%\\notes \xB1 5%";
    expected.YMaxAutoEnabled = false;
    expected.YMaxValue = 2.5;
    expected.MaxSpan = 24.0;
    expected.ftpHost = "ftp.example.net:2121";
    expected.ftpUsername = "geiger";
    expected.ftpPassword = "";  // sealed on another machine for another user
    expected.ftpDirectory = "public_html\\graphs \"live\"";
    expected.ftpFilename = "radiation.csv";
    expected.ftpInterval = 15;
    expected.ftpFiletype = 2;
    expected.ftpEnabled = true;
    ExpectSame(loaded, expected);

    ASSERT_TRUE(plotwick::WriteSettings(loaded));
    Options again;
    ASSERT_TRUE(plotwick::ReadSettings(again));
    ExpectSame(again, expected);
}

}  // namespace
