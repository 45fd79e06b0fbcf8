/*
 * Exercises registry::Key over .reg export files. Key paths map to files under the configuration
 * folder, Windows exports in UTF-16 load with their value types, typed reads accept only their own
 * type and size, and writes reach a private UTF-8 file only when the key is closed. Most tests
 * spoil the file in one way, such as bad syntax, a read error, a pipe, a refused open, a folder or
 * a link. They then check the notice on standard error, what is moved to the .bad copy, and that a
 * later save still works. Where root would ignore permissions, a forked child drops to another
 * user.
 */
#include "registry.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "pipe_watch.h"
#include "registry_test_support.h"

namespace fs = std::filesystem;
using registry::DataType;
using registry::ERegistryException;
using registry::Key;

namespace {

constexpr const char* kTicklog = "Software\\Velnor\\Ticklog";

class RegistryTest : public ConfigHomeTest {
  protected:
    // The path a bad key file is moved to: the key's file name with .bad appended.
    fs::path BadCopy() const { return keyFile().string() + ".bad"; }

    // The line said on standard error when a key's file is moved aside.
    static std::string MovedAsideNotice(const fs::path& file, const std::string& problem) {
        // program_invocation_short_name is glibc's short program name, so the expected line starts
        // with the test binary's name.
        return std::string(program_invocation_short_name) + ": the settings file " + file.string() +
               " " + problem + "; moved it to " + file.string() +
               ".bad, the default settings are used\n";
    }
};

TEST_F(RegistryTest, KeyPathsMapToFilesUnderTheConfigFolder) {
    // The first component must be Software and is dropped. The rest become folders, the last one
    // gains .reg, and a leading backslash is ignored.
    EXPECT_EQ(registry::KeyFilePath("Software\\Velnor\\Ticklog"), (root() / "Velnor/Ticklog.reg"));
    EXPECT_EQ(registry::KeyFilePath("\\Software\\Velnor\\Dialwick"),
              (root() / "Velnor/Dialwick.reg"));
    // An empty path, one outside Software, Software alone, a .. or empty component, or a slash
    // inside a name each give an empty path.
    for (const char* bad : {"", "Velnor\\Ticklog", "Software", "Software\\..\\x",
                            "Software\\Velnor\\\\x", "Software\\a/b"}) {
        EXPECT_EQ(registry::KeyFilePath(bad), "") << bad;
    }
    // Unset last, since the checks above go through root(). Without the variable, the file falls
    // under the home's .config.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(registry::KeyFilePath(kTicklog), home() / ".config/Velnor/Ticklog.reg");
}

TEST_F(RegistryTest, WindowsExportLoadsAllNineteenValues) {
    fs::create_directories(root() / "Velnor");
    // The fixture is a UTF-16 export, as the byte-order mark that survives the rewrite in the next
    // test shows.
    fs::copy_file(fs::path(VELNOR_FIXTURES) / "ticklog-export.reg", keyFile());

    Key key;
    ASSERT_TRUE(key.OpenKeyReadOnly(kTicklog));
    EXPECT_EQ(key.ReadInteger("UnitsIndex"), 3);
    EXPECT_EQ(key.ReadInteger("AveragingTimeIndex"), 4);
    EXPECT_TRUE(key.ReadBool("BeepEnabled"));  // stored as 7
    EXPECT_EQ(key.ReadInteger("BeepEnabled"), 7);
    EXPECT_TRUE(key.ReadBool("AlarmEnabled"));
    EXPECT_EQ(key.ReadFloat("AlarmLevel"), 0.25);
    EXPECT_FALSE(key.ReadBool("AlarmBuzzer"));
    // Reads give text in a one-byte code page, not UTF-8, so the title comes back with one byte
    // per character.
    EXPECT_EQ(key.ReadString("GraphTitle"), "Radiation vs. Time (\xB5Sv/hr)");
    EXPECT_EQ(key.GetDataType("GraphNotes"), DataType::ExpandString);
    // ExpandString text comes back with its %...% left unexpanded.
    EXPECT_EQ(key.ReadString("GraphNotes"), "%USERPROFILE%\\notes \xB1 5%");
    EXPECT_FALSE(key.ReadBool("YMaxAutoEnabled"));
    EXPECT_EQ(key.ReadFloat("YMaxValue"), 2.5);
    EXPECT_EQ(key.ReadInteger("MaxSpan"), 24);
    EXPECT_EQ(key.ReadString("ftpHost"), "ftp.example.net:2121");
    EXPECT_EQ(key.ReadString("ftpUsername"), "geiger");
    EXPECT_EQ(key.GetDataType("ftpPassword"), DataType::Binary);
    const std::vector<uint8_t> password = key.ReadBinaryData("ftpPassword");
    ASSERT_EQ(password.size(), 60u);  // spread over three continued lines
    // The fixture's bytes follow (i * 37 + 11) mod 256. For example, byte 1 is 48 and byte 7 is
    // 14.
    for (size_t i = 0; i < password.size(); ++i) EXPECT_EQ(password[i], (i * 37 + 11) & 0xFF);
    // Escaped quotes and backslashes in the export come back as plain characters.
    EXPECT_EQ(key.ReadString("ftpDirectory"), "public_html\\graphs \"live\"");
    EXPECT_EQ(key.ReadString("ftpFilename"), "radiation.csv");
    EXPECT_EQ(key.ReadInteger("ftpInterval"), 15);
    EXPECT_EQ(key.ReadInteger("ftpFiletype"), 2);
    EXPECT_TRUE(key.ReadBool("ftpEnabled"));
}

TEST_F(RegistryTest, RewritingAWindowsExportKeepsItsEncodingAndOtherValues) {
    fs::create_directories(root() / "Velnor");
    fs::copy_file(fs::path(VELNOR_FIXTURES) / "ticklog-export.reg", keyFile());
    {
        Key key;
        // false is enough here: the file exists, so nothing needs creating.
        ASSERT_TRUE(key.OpenKey(kTicklog, false));
        key.WriteInteger("UnitsIndex", 1);
        key.CloseKey();
    }
    const std::string bytes = ReadFile(keyFile());
    ASSERT_GE(bytes.size(), 2u);
    // The save keeps the file's UTF-16LE byte-order mark instead of switching to UTF-8.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    Key key;
    ASSERT_TRUE(key.OpenKeyReadOnly(kTicklog));
    EXPECT_EQ(key.ReadInteger("UnitsIndex"), 1);
    EXPECT_EQ(key.ReadString("GraphTitle"), "Radiation vs. Time (\xB5Sv/hr)");
    EXPECT_EQ(key.GetDataType("GraphNotes"), DataType::ExpandString);
    // Values the save did not touch keep their type and size.
    EXPECT_EQ(key.ReadBinaryData("ftpPassword").size(), 60u);
}

// One value line in a UTF-8 export, one read of it, and what the read gives (nullopt: it throws).
struct ReadCase {
    const char* what;
    const char* line;
    // Turns the read's result into text, so one comparison covers every type.
    std::function<std::string(const Key&)> read;
    std::optional<std::string> expected;
};

// Turns a ReadInteger result into text for ReadCase; a throw passes through.
std::string Int(const Key& k, const char* name) {
    return std::to_string(k.ReadInteger(name));
}

TEST_F(RegistryTest, TypedReadsAcceptOnlyTheirTypeAndSize) {
    // Each helper takes a value name and returns a ReadCase reader for it. The names are literals,
    // so the captured pointers stay valid.
    auto integer = [](const char* n) { return [n](const Key& k) { return Int(k, n); }; };
    auto boolean = [](const char* n) {
        return [n](const Key& k) { return std::string(k.ReadBool(n) ? "true" : "false"); };
    };
    auto real = [](const char* n) {
        // std::to_string prints doubles with six decimals, hence "1.000000" for the bytes of 1.0.
        return [n](const Key& k) { return std::to_string(k.ReadFloat(n)); };
    };
    auto text = [](const char* n) { return [n](const Key& k) { return k.ReadString(n); }; };
    auto binary = [](const char* n) {
        return [n](const Key& k) { return std::to_string(k.ReadBinaryData(n).size()); };
    };
    // The cases show these rules. A dword may have fewer than eight hex digits and reads as
    // signed, and hex(4) counts only with four bytes. A double is exactly eight bytes of plain
    // hex. Text reads stop at the first NUL, turn characters outside the code page into ?, and
    // give empty for a missing value or empty binary. Names match without case, and a later line
    // replaces or deletes an earlier one.
    const ReadCase cases[] = {
        {"dword", "\"UnitsIndex\"=dword:00000002", integer("UnitsIndex"), "2"},
        {"negative dword", "\"UnitsIndex\"=dword:ffffffff", integer("UnitsIndex"), "-1"},
        {"short hex digits", "\"UnitsIndex\"=dword:7", integer("UnitsIndex"), "7"},
        {"dword as hex(4)", "\"UnitsIndex\"=hex(4):05,00,00,00", integer("UnitsIndex"), "5"},
        {"dword of 2 bytes", "\"UnitsIndex\"=hex(4):05,00", integer("UnitsIndex"), std::nullopt},
        {"qword", "\"UnitsIndex\"=hex(b):05,00,00,00,00,00,00,00", integer("UnitsIndex"),
         std::nullopt},
        {"integer stored as text", "\"UnitsIndex\"=\"2\"", integer("UnitsIndex"), std::nullopt},
        {"integer missing", "\"Other\"=dword:00000002", integer("UnitsIndex"), std::nullopt},
        {"name case ignored", "\"unitsindex\"=dword:00000003", integer("UnitsIndex"), "3"},
        {"non-zero is true", "\"BeepEnabled\"=dword:00000007", boolean("BeepEnabled"), "true"},
        {"zero is false", "\"BeepEnabled\"=dword:00000000", boolean("BeepEnabled"), "false"},
        {"bool as text", "\"BeepEnabled\"=\"1\"", boolean("BeepEnabled"), std::nullopt},
        {"double", "\"AlarmLevel\"=hex:00,00,00,00,00,00,f0,3f", real("AlarmLevel"), "1.000000"},
        {"double of 4 bytes", "\"AlarmLevel\"=hex:00,00,80,3f", real("AlarmLevel"), std::nullopt},
        {"double of 9 bytes", "\"AlarmLevel\"=hex:00,00,00,00,00,00,f0,3f,00", real("AlarmLevel"),
         std::nullopt},
        {"double as dword", "\"AlarmLevel\"=dword:00000001", real("AlarmLevel"), std::nullopt},
        {"double as hex(0)", "\"AlarmLevel\"=hex(0):00,00,00,00,00,00,f0,3f", real("AlarmLevel"),
         std::nullopt},
        {"text", "\"GraphTitle\"=\"a \\\"b\\\" \\\\ c\"", text("GraphTitle"), "a \"b\" \\ c"},
        {"text outside the code page", "\"GraphTitle\"=\"caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD\"",
         text("GraphTitle"), "caf\xE9 \x80 ?"},
        {"expand text not expanded", "\"GraphTitle\"=hex(2):25,00,41,00,25,00,00,00",
         text("GraphTitle"), "%A%"},
        {"text ends at first NUL", "\"GraphTitle\"=hex(1):41,00,00,00,42,00,00,00",
         text("GraphTitle"), "A"},
        {"text missing", "\"Other\"=\"x\"", text("GraphTitle"), ""},
        {"empty binary as text", "\"GraphTitle\"=hex:", text("GraphTitle"), ""},
        {"text stored as dword", "\"GraphTitle\"=dword:00000001", text("GraphTitle"), std::nullopt},
        {"text stored as binary", "\"GraphTitle\"=hex:41,00,00,00", text("GraphTitle"),
         std::nullopt},
        {"binary", "\"ftpPassword\"=hex:01,02,\\\r\n  03", binary("ftpPassword"), "3"},
        {"binary stored as text", "\"ftpPassword\"=\"x\"", binary("ftpPassword"), std::nullopt},
        {"deleted value", "\"UnitsIndex\"=dword:1\r\n\"UnitsIndex\"=-", integer("UnitsIndex"),
         std::nullopt},
        {"later line wins", "\"UnitsIndex\"=dword:1\r\n\"UNITSINDEX\"=dword:4",
         integer("UnitsIndex"), "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh UTF-8 export with only its line under the Ticklog section.
        WriteKeyFile(std::string("Windows Registry Editor Version 5.00\r\n\r\n"
                                 "[HKEY_CURRENT_USER\\Software\\Velnor\\Ticklog]\r\n") +
                     c.line + "\r\n");
        Key key;
        ASSERT_TRUE(key.OpenKeyReadOnly(kTicklog));
        if (c.expected) {
            EXPECT_EQ(c.read(key), *c.expected);
        } else {
            EXPECT_THROW(c.read(key), ERegistryException);
        }
    }
}

// With no file, both opens fail. Only ReadString falls back to empty; writes throw, closing stays
// quiet and nothing is created.
TEST_F(RegistryTest, MissingKeyFailsTheFirstReadButNotTheTexts) {
    Key key;
    EXPECT_FALSE(key.OpenKeyReadOnly(kTicklog));
    // false makes an open that may not create, so it fails when the file is absent.
    EXPECT_FALSE(key.OpenKey(kTicklog, false));
    EXPECT_FALSE(key.HasKey());
    EXPECT_THROW(key.ReadInteger("UnitsIndex"), ERegistryException);
    EXPECT_THROW(key.ReadFloat("AlarmLevel"), ERegistryException);
    EXPECT_EQ(key.ReadString("GraphTitle"), "");
    EXPECT_THROW(key.WriteInteger("UnitsIndex", 2), ERegistryException);
    EXPECT_NO_THROW(key.CloseKey());
    EXPECT_FALSE(fs::exists(keyFile()));
}

TEST_F(RegistryTest, KeyFilesThatAreNoExportCannotBeOpenedButCanBeReplaced) {
    // In order: empty, only another key, a REGEDIT4 header, a value before any section, nine hex
    // digits in a dword, an empty hex byte, an unterminated string, an odd UTF-16 byte count and
    // overlong UTF-8.
    const std::string contents[] = {
        "",
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n",
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Velnor\\Ticklog]\r\n",
        "Windows Registry Editor Version 5.00\r\n\"UnitsIndex\"=dword:00000002\r\n",
        "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Velnor\\Ticklog]\r\n"
        "\"UnitsIndex\"=dword:000000002\r\n",
        "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Velnor\\Ticklog]\r\n"
        "\"UnitsIndex\"=hex:1,2,,3\r\n",
        "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Velnor\\Ticklog]\r\n"
        "\"GraphTitle\"=\"unterminated\r\n",
        std::string("\xFF\xFEW\0i\0\0", 7),  // odd UTF-16 length
        "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Velnor\\Ticklog]\r\n"
        "\"GraphTitle\"=\"\xC0\xAF\"\r\n",  // overlong UTF-8
    };
    for (const auto& content : contents) {
        SCOPED_TRACE(::testing::PrintToString(content));
        WriteKeyFile(content);
        Key key;
        ::testing::internal::CaptureStderr();
        // Standard error is captured around the open alone, so the notice can be compared exactly.
        const bool opened = key.OpenKeyReadOnly(kTicklog);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(opened);
        EXPECT_THROW(key.ReadInteger("UnitsIndex"), ERegistryException);
        // A file that holds other keys is kept; any other is moved aside whole.
        if (content.find("Software\\Other") != std::string::npos) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(ReadFile(keyFile()), content);
        } else {
            EXPECT_EQ(said, MovedAsideNotice(keyFile(), "cannot be parsed"));
            EXPECT_FALSE(fs::exists(keyFile()));
            EXPECT_EQ(ReadFile(BadCopy()), content);
        }
        // Whether the file was kept or moved aside, a creating open and a save then succeed.
        ASSERT_TRUE(key.OpenKey(kTicklog, true));
        key.WriteInteger("UnitsIndex", 2);
        key.CloseKey();
        ASSERT_TRUE(key.OpenKeyReadOnly(kTicklog));
        EXPECT_EQ(key.ReadInteger("UnitsIndex"), 2);
    }
}

TEST_F(RegistryTest, WrittenValuesComeBackFromAPrivateUtf8File) {
    std::string everyByte;
    // Bytes 1 to 255. NUL is left out, since text reads end at the first NUL.
    for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
    std::vector<uint8_t> longBinary(300);
    // i * 7 wraps modulo 256; for example, index 40 gives 24.
    for (size_t i = 0; i < longBinary.size(); ++i) longBinary[i] = static_cast<uint8_t>(i * 7);
    {
        Key key;
        ASSERT_TRUE(key.OpenKey(kTicklog, true));
        key.WriteInteger("UnitsIndex", -1);
        key.WriteBool("BeepEnabled", true);
        key.WriteBool("AlarmEnabled", false);
        key.WriteFloat("AlarmLevel", 0.1);
        key.WriteString("GraphTitle", "Radiation vs. Time \xB5R/hr \xB1");
        key.WriteString("GraphNotes", everyByte);
        key.WriteString("ftpHost", "");
        key.WriteExpandString("ftpDirectory", "%HOME%\\x");
        key.WriteBinaryData("ftpPassword", longBinary);
        key.CloseKey();
    }
    const std::string text = ReadFile(keyFile());
    // The file is UTF-8 without a byte-order mark, with CRLF lines. -1 is written as ffffffff,
    // bools as dwords 1 and 0, the double as eight little-endian bytes, and code-page text as
    // UTF-8.
    EXPECT_TRUE(
        text.starts_with("Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Velnor\\Ticklog]\r\n"
                         "\"UnitsIndex\"=dword:ffffffff\r\n"
                         "\"BeepEnabled\"=dword:00000001\r\n"
                         "\"AlarmEnabled\"=dword:00000000\r\n"
                         "\"AlarmLevel\"=hex:9a,99,99,99,99,99,b9,3f\r\n"
                         "\"GraphTitle\"=\"Radiation vs. Time \xC2\xB5R/hr \xC2\xB1\"\r\n"))
        << text;
    // The file may be read and written by its owner alone, and the folder may be used by its owner
    // alone.
    EXPECT_EQ(FileMode(keyFile()), 0600);
    EXPECT_EQ(FileMode(root() / "Velnor"), 0700);

    Key key;
    ASSERT_TRUE(key.OpenKeyReadOnly(kTicklog));
    EXPECT_EQ(key.ReadInteger("UnitsIndex"), -1);
    EXPECT_TRUE(key.ReadBool("BeepEnabled"));
    EXPECT_FALSE(key.ReadBool("AlarmEnabled"));
    EXPECT_EQ(key.ReadFloat("AlarmLevel"), 0.1);
    EXPECT_EQ(key.ReadString("GraphTitle"), "Radiation vs. Time \xB5R/hr \xB1");
    // All 255 byte values survive the trip to UTF-8 and back.
    EXPECT_EQ(key.ReadString("GraphNotes"), everyByte);
    EXPECT_EQ(key.GetDataType("ftpHost"), DataType::String);
    EXPECT_EQ(key.ReadString("ftpHost"), "");
    EXPECT_EQ(key.GetDataType("ftpDirectory"), DataType::ExpandString);
    EXPECT_EQ(key.ReadString("ftpDirectory"), "%HOME%\\x");
    EXPECT_EQ(key.ReadBinaryData("ftpPassword"), longBinary);
}

TEST_F(RegistryTest, ChangesReachTheFileOnlyWhenTheKeyIsClosed) {
    Key key;
    ASSERT_TRUE(key.OpenKey(kTicklog, true));
    key.WriteInteger("UnitsIndex", 4);
    // Nothing is written before CloseKey.
    EXPECT_FALSE(fs::exists(keyFile()));
    key.CloseKey();
    ASSERT_TRUE(key.OpenKey(kTicklog, false));
    // Names match without case; a second delete finds nothing and returns false.
    EXPECT_TRUE(key.DeleteValue("unitsINDEX"));
    EXPECT_FALSE(key.DeleteValue("UnitsIndex"));
    key.CloseKey();
    ASSERT_TRUE(key.OpenKeyReadOnly(kTicklog));
    EXPECT_FALSE(key.ValueExists("UnitsIndex"));
    // A read-only open refuses writes with an exception, while DeleteValue just returns false.
    EXPECT_THROW(key.WriteInteger("UnitsIndex", 1), ERegistryException);
    EXPECT_FALSE(key.DeleteValue("UnitsIndex"));
}

TEST_F(RegistryTest, NamesTheFileCannotCarryAreRefused) {
    Key key;
    ASSERT_TRUE(key.OpenKey(kTicklog, true));
    // Line breaks and NUL in a name are refused; quotes, backslashes and the empty name are
    // accepted and read back.
    for (const std::string& name :
         {std::string("a\r\nb"), std::string("a\nb"), std::string("a\0b", 3)}) {
        EXPECT_THROW(key.WriteInteger(name, 1), ERegistryException);
    }
    key.WriteInteger("with \"quotes\" and \\", 5);
    key.WriteInteger("", 6);
    key.CloseKey();
    ASSERT_TRUE(key.OpenKeyReadOnly(kTicklog));
    EXPECT_EQ(key.ReadInteger("with \"quotes\" and \\"), 5);
    EXPECT_EQ(key.ReadInteger(""), 6);
}

// A settings export with one line that is no value line among values the program knows and one
// it does not.
const std::string kOneBadLine =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Velnor\\Ticklog]\r\n"
    "\"UnitsIndex\"=dword:00000004\r\n"
    "\"GraphTitle\"=\"Cellar\"\r\n"
    "\"ImportedByHand\"=hex:01,02,03\r\n"
    "\"AlarmLevel\"=hex:00,00,00,00,00,00,f0,3g\r\n"
    "\"ftpEnabled\"=dword:00000001\r\n";

// Makes a named pipe at path with owner-only mode, creating its folders first.
void MakeFifo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
}

// Each case puts a bad thing at the key file. The open must move it aside whole and say why, and a
// later save must never overwrite the copy.
TEST_F(RegistryTest, AFileThatCannotBeReadOrParsedIsMovedAsideNeverWrittenOver) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> arrange;
        const char* problem;
    };
    const Case cases[] = {
        {"one unparsable line", [this](const fs::path&) { WriteKeyFile(kOneBadLine); },
         "cannot be parsed"},
        // Reading the process's own memory at offset 0 fails with EIO, for root too.
        {"a read error",
         [](const fs::path& file) {
             fs::create_directories(file.parent_path());
             // The key file becomes a link to /proc/self/mem, so the open gets as far as reading,
             // and the read fails.
             fs::create_symlink("/proc/self/mem", file);
         },
         "cannot be read (Input/output error)"},
        {"a named pipe", MakeFifo, "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty configuration folder.
        fs::remove_all(root());
        c.arrange(keyFile());
        // Records what is at the path, so the .bad copy can be compared with it after the move.
        const std::string before = scratch::WhatIsAt(keyFile());

        // Stop must report false: the open must not wait on the pipe.
        velnor_testing::PipeWatch watch({keyFile()});
        ::testing::internal::CaptureStderr();
        Key key;
        EXPECT_FALSE(key.OpenKeyReadOnly(kTicklog));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(watch.Stop()) << "the open waited on the pipe";

        // The notice names the file, the problem and the .bad path, and says that the defaults are
        // used.
        EXPECT_EQ(said, MovedAsideNotice(keyFile(), c.problem));
        EXPECT_EQ(scratch::WhatIsAt(BadCopy()), before);
        // symlink_status looks at the link itself, so a moved link counts as gone even when its
        // target exists.
        EXPECT_FALSE(fs::exists(fs::symlink_status(keyFile())));

        ASSERT_TRUE(key.OpenKey(kTicklog, true));
        key.WriteInteger("UnitsIndex", 2);
        key.CloseKey();
        ASSERT_TRUE(key.OpenKeyReadOnly(kTicklog));
        EXPECT_EQ(key.ReadInteger("UnitsIndex"), 2);
        // The save writes a new file and leaves the .bad copy as it was.
        EXPECT_EQ(scratch::WhatIsAt(BadCopy()), before);
    }
}

// The file's mode refuses the user's own reads, so this runs as another user when the tests run
// as root, for whom no mode refuses anything.
TEST_F(RegistryTest, AFileThatCannotBeOpenedIsMovedAside) {
    const scratch::Folder folder{"velnor-reg-eacces"};
    ASSERT_TRUE(folder.valid());
    const fs::path config = folder.path() / "config";
    const fs::path file = config / "Velnor" / "Ticklog.reg";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << kOneBadLine;
    const bool asRoot = geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    if (asRoot) {
        // The whole chain goes to nobody, so the child running as that user can rename the file in
        // its own folder even though it cannot read it.
        for (const fs::path& p : {folder.path(), config, file.parent_path(), file}) {
            ASSERT_EQ(chown(p.c_str(), kNobody, kNobody), 0) << p;
        }
    }
    // Mode 0 makes the open fail with Permission denied, even for the owner.
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    const fs::path said = folder.path() / "said";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's standard error goes to a file the parent reads afterwards. Each exit status
        // from 10 to 14 names the step that failed.
        const int out = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, STDERR_FILENO) < 0) _exit(10);
        // Groups first, then gid, then uid: after setuid the process could no longer change its
        // groups or its gid.
        if (asRoot &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(11);
        }
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        Key key;
        if (key.OpenKeyReadOnly(kTicklog)) _exit(12);
        if (!key.OpenKey(kTicklog, true)) _exit(13);
        key.WriteInteger("UnitsIndex", 2);
        try {
            key.CloseKey();
        } catch (const ERegistryException&) {
            _exit(14);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_EQ(ReadFile(said), MovedAsideNotice(file, "cannot be read (Permission denied)"));
    const fs::path bad = file.string() + ".bad";
    // The rename keeps mode 0, so read access is granted back to the owner before the contents are
    // compared.
    EXPECT_EQ(FileMode(bad), 0);
    fs::permissions(bad, fs::perms::owner_read);
    EXPECT_EQ(ReadFile(bad), kOneBadLine);
    // The parent now reads the configuration the child saved into.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    Key key;
    ASSERT_TRUE(key.OpenKeyReadOnly(kTicklog));
    EXPECT_EQ(key.ReadInteger("UnitsIndex"), 2);
    key.CloseKey();
}

// The first bad file is met by the load at start, the second (spoiled while the program ran) by
// the save at exit.
TEST_F(RegistryTest, ASecondBadFileReplacesTheFirstCopy) {
    WriteKeyFile(kOneBadLine);
    ::testing::internal::CaptureStderr();
    Key key;
    // The load moves the file aside. The creating open then finds nothing and adds no second
    // notice.
    EXPECT_FALSE(key.OpenKeyReadOnly(kTicklog));
    ASSERT_TRUE(key.OpenKey(kTicklog, true));
    key.WriteInteger("UnitsIndex", 2);
    key.CloseKey();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              MovedAsideNotice(keyFile(), "cannot be parsed"));
    EXPECT_EQ(ReadFile(BadCopy()), kOneBadLine);

    // A second bad file, this time a REGEDIT4 export, appears before the next save.
    const std::string second = "REGEDIT4\r\n\"UnitsIndex\"=dword:00000003\r\n";
    WriteKeyFile(second);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(key.OpenKey(kTicklog, true));
    key.WriteInteger("UnitsIndex", 4);
    key.CloseKey();
    // When the bad file is met by the save, the notice ends differently: the settings go to a new
    // file.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string(program_invocation_short_name) + ": the settings file " +
                  keyFile().string() + " cannot be parsed; moved it to " + BadCopy().string() +
                  ", the settings are saved to a new file\n");
    // The second copy replaces the first .bad, so no third name is used.
    EXPECT_EQ(ReadFile(BadCopy()), second);
    ASSERT_TRUE(key.OpenKeyReadOnly(kTicklog));
    EXPECT_EQ(key.ReadInteger("UnitsIndex"), 4);
    key.CloseKey();

    // Only the key file and one copy remain; no temporary files are left.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(keyFile().parent_path())) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Ticklog.reg", "Ticklog.reg.bad"}));
}

TEST_F(RegistryTest, AFileThatCannotBeMovedAsideIsLeftAsItIs) {
    WriteKeyFile(kOneBadLine);
    fs::create_directories(BadCopy() / "occupied");  // a rename cannot replace a full folder
    ::testing::internal::CaptureStderr();
    Key key;
    // Both opens fail and print the same line, since the move is tried again each time.
    EXPECT_FALSE(key.OpenKeyReadOnly(kTicklog));
    EXPECT_FALSE(key.OpenKey(kTicklog, true));
    // The creating open also failed, so the write throws; closing stays quiet.
    EXPECT_THROW(key.WriteInteger("UnitsIndex", 2), ERegistryException);
    EXPECT_NO_THROW(key.CloseKey());
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string line = std::string(program_invocation_short_name) + ": the settings file " +
                             keyFile().string() + " cannot be parsed and cannot be moved to " +
                             BadCopy().string() +
                             " (Is a directory); it is left as it is and no settings are saved\n";
    EXPECT_EQ(said, line + line);
    // The unparsable file stays untouched.
    EXPECT_EQ(ReadFile(keyFile()), kOneBadLine);
}

// A folder cannot be moved aside like a bad file (it may hold anything): it stays, and every open
// that meets it says why the settings are not read or not saved.
TEST_F(RegistryTest, AFolderInPlaceOfTheFileIsLeftAndSaysSo) {
    // A non-empty folder at the key file's path.
    fs::create_directories(keyFile() / "inside");
    ::testing::internal::CaptureStderr();
    Key key;
    EXPECT_FALSE(key.OpenKeyReadOnly(kTicklog));
    EXPECT_FALSE(key.OpenKey(kTicklog, true));
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string start = std::string(program_invocation_short_name) + ": the settings file " +
                              keyFile().string() + " is a folder; it is left as it is and ";
    // The read-only open ends with the defaults, and the creating open ends with no save.
    EXPECT_EQ(said, start + "the default settings are used\n" + start + "no settings are saved\n");
    EXPECT_TRUE(fs::is_directory(keyFile() / "inside"));
    EXPECT_FALSE(fs::exists(BadCopy()));
}

// A settings file kept elsewhere and linked into place (as dotfile managers do) is read through
// the link, and a save replaces the file it leads to: the link stays.
TEST_F(RegistryTest, ALinkedSettingsFileStaysALinkAndItsFileTakesTheSave) {
    const fs::path kept = home() / "dotfiles" / "Ticklog.reg";
    fs::create_directories(kept.parent_path());
    fs::create_directories(keyFile().parent_path());
    // The link is tried first as an absolute path, then relative to the key file's folder.
    for (const fs::path& leadsTo : {kept, fs::relative(kept, keyFile().parent_path())}) {
        SCOPED_TRACE(leadsTo);
        // Each round starts with the link removed and the kept file reset to a bare header.
        fs::remove(keyFile());
        std::ofstream(kept, std::ios::binary | std::ios::trunc)
            << "Windows Registry Editor Version 5.00\r\n";
        fs::create_symlink(leadsTo, keyFile());
        {
            Key key;
            ASSERT_TRUE(key.OpenKey(kTicklog, true));
            key.WriteInteger("UnitsIndex", 3);
            key.CloseKey();
        }
        EXPECT_TRUE(fs::is_symlink(keyFile()));
        // The link's text is unchanged, and the save reached the file it leads to, with mode 0600.
        EXPECT_EQ(fs::read_symlink(keyFile()), leadsTo);
        EXPECT_NE(ReadFile(kept).find("\"UnitsIndex\"=dword:00000003"), std::string::npos);
        EXPECT_EQ(FileMode(kept), 0600);

        Key key;
        ASSERT_TRUE(key.OpenKey(kTicklog, true));
        EXPECT_EQ(key.ReadInteger("UnitsIndex"), 3);
        key.WriteInteger("UnitsIndex", 4);
        key.CloseKey();
        EXPECT_TRUE(fs::is_symlink(keyFile()));
        ASSERT_TRUE(key.OpenKeyReadOnly(kTicklog));
        EXPECT_EQ(key.ReadInteger("UnitsIndex"), 4);
        // The replacement left no temporary file next to the kept file.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(kept.parent_path())) {
            names.push_back(entry.path().filename());
        }
        EXPECT_EQ(names, std::vector<std::string>{"Ticklog.reg"});
    }
}

// A folder the user may search and write but not read cannot be opened to be synced; the saved
// file stands all the same. Root's reads are never refused, so as root a child process saves as
// another user.
TEST_F(RegistryTest, AFolderThatCannotBeReadTakesTheSave) {
    const scratch::Folder folder{"velnor-reg-0300"};
    ASSERT_TRUE(folder.valid());
    const fs::path config = folder.path() / "config";
    const fs::path file = config / "Velnor" / "Ticklog.reg";
    fs::create_directories(file.parent_path());
    const bool asRoot = geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    if (asRoot) {
        for (const fs::path& p : {folder.path(), config, file.parent_path()}) {
            ASSERT_EQ(chown(p.c_str(), kNobody, kNobody), 0) << p;
        }
    }
    // Write and search only: entries can be made, but the folder cannot be opened for reading.
    ASSERT_EQ(chmod(file.parent_path().c_str(), 0300), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (asRoot &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(10);
        }
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        // Two saves, so the second one replaces a file that already exists.
        for (const int units : {2, 3}) {
            Key key;
            if (!key.OpenKey(kTicklog, true)) _exit(11);
            key.WriteInteger("UnitsIndex", units);
            try {
                key.CloseKey();
            } catch (const ERegistryException&) {
                _exit(12);
            }
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Read access is given back so that the parent can read the saved file.
    ASSERT_EQ(chmod(file.parent_path().c_str(), 0700), 0);
    EXPECT_NE(ReadFile(file).find("\"UnitsIndex\"=dword:00000003"), std::string::npos);
}

// Tests run as root, where folder permissions refuse nothing, so each case blocks the write with
// something that fails for root too.
TEST_F(RegistryTest, AFolderThatRefusesWritesMakesTheSaveFail) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"the Velnor folder is a regular file",
         [this] { std::ofstream(root() / "Velnor") << "x"; }},
        {"the configuration folder lies inside /proc",
         [] { setenv("XDG_CONFIG_HOME", "/proc/velnor-refuses", 1); }},
        {"the key's file is a folder", [this] { fs::create_directories(keyFile()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root());
        fs::create_directories(root());
        // Reset for every case, since the /proc case changes it.
        setenv("XDG_CONFIG_HOME", root().c_str(), 1);
        c.arrange();
        bool failed = false;
        Key key;
        // Any of the three steps may throw. OpenKey's result is ignored, because a write on an
        // unopened key throws anyway.
        try {
            key.OpenKey(kTicklog, true);
            key.WriteInteger("UnitsIndex", 2);
            key.CloseKey();
        } catch (const ERegistryException&) {
            failed = true;
        }
        EXPECT_TRUE(failed);
        // A failed save leaves the key closed.
        EXPECT_FALSE(key.HasKey());
        // Only the key file may be inside the Velnor folder; a failed save leaves no temporary
        // file.
        if (fs::is_directory(root() / "Velnor")) {
            for (const auto& entry : fs::directory_iterator(root() / "Velnor")) {
                EXPECT_EQ(entry.path(), keyFile()) << "left behind";
            }
        }
    }
}

}  // namespace
