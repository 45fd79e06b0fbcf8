/*
 * Exercises the data-file module: the text it writes for a graph's header and points, the value
 * and date/time texts, saving through a file beside the target or in place, whole-file and
 * streaming reads, and line-count estimates. A fixture gives each test its own scratch folder and
 * resets the regional format settings before and after it. Saves are made to fail at a named write
 * step through the testing hooks, or are run in a forked child killed by SIGKILL at a step, and
 * then the folder is inspected. Readers are given the same bytes whole and in pieces of several
 * sizes and must agree on header, titles, points and corrupt-line count. Seeded random inputs
 * check the date/time texts against the regional writer and parser, and throw arbitrary or mutated
 * bytes at the parser.
 */
#include "data_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "replace_file_testing.h"
#include "scratch.h"

namespace {

using plotwick::DataFileContents;
using plotwick::DataFileHead;
using plotwick::DataPoint;
using plotwick::FileRead;
using plotwick::ParseDataFile;

// 14 March 2012 at a time of day.
rtl::TDateTime March14At(int hour, int minute, int second) {
    // A TDateTime counts days, and the time of day is the fraction of a day, so the two encodings
    // add: 13:59:03 adds 50343/86400 of a day to the date.
    return rtl::EncodeDate(2012, 3, 14) + rtl::EncodeTime(hour, minute, second, 0);
}

// The six header lines in the expected texts come from these fields; averagingTime "45 seconds" is
// written as "45 seconds sec", so the writer appends " sec" after it.
DataFileHead DefaultHead() {
    DataFileHead head;
    head.units = "mR/hr";
    head.averagingTime = "45 seconds";
    head.title = "Radiation vs. Time";
    head.dateSaved = "3/14/2012 2:05:33 PM";
    head.timeTitle = "Time";
    head.valueTitle = "mR/hr";
    return head;
}

plotwick::PointAt From(const std::vector<DataPoint>& points) {
    // The lambda captures the vector by reference, so the PointAt must not outlive it; every
    // caller hands it straight to the writer or parser within the same expression.
    return [&points](std::size_t i) { return points[i]; };
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps CR LF pairs as written; a missing file yields an empty string instead of
    // an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::string& bytes) {
    // trunc drops any longer earlier content, so the file holds exactly these bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

using Names = std::vector<std::string>;

// Read by KillAtStep from the write hook; it is set in the parent before fork, so the child sees
// the step chosen for it.
os::testing::WriteStep killAt = os::testing::WriteStep::TempCreated;

void KillAtStep(os::testing::WriteStep step) {
    // SIGKILL cannot be caught or ignored, so the child stops at that step without running
    // destructors or any cleanup of its own, as after a crash.
    if (step == killAt) ::raise(SIGKILL);
}

// Saves @p points to @p path in a child process that is killed when the save reaches @p step,
// with @p before run first in the child; true when the child was killed there.
bool SaveKilledAt(os::testing::WriteStep step, const std::string& path,
                  const std::vector<DataPoint>& points, const std::function<void()>& before = {}) {
    killAt = step;
    // The save runs in a child so that the kill ends only that process and the test process goes
    // on to inspect the folder.
    const pid_t child = ::fork();
    // A fork failure returns false, which the callers' ASSERT_TRUE reports.
    if (child < 0) return false;
    if (child == 0) {
        // before runs ahead of the hook and inside the child, so a failing step it arms (such as
        // EACCES at TempCreated) affects only this save.
        if (before) before();
        os::testing::SetWriteHook(KillAtStep);
        // If the save never reaches the chosen step, _exit(3) ends the child normally without
        // running the test framework's exit handlers, and the result is false because the child
        // was not signalled.
        plotwick::WriteDataFile(path, DefaultHead(), points.size(), From(points), 2);
        ::_exit(3);
    }
    int status = 0;
    // True only when waitpid reaped this child and its status says it died by SIGKILL, not by an
    // exit or another signal.
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
}

class DataFile : public ::testing::Test {
  protected:
    // Resetting in both constructor and destructor keeps a test that changes the decimal or date
    // separators from affecting the next one.
    DataFile() { rtl::setFormatSettings(rtl::FormatSettings{}); }
    ~DataFile() override { rtl::setFormatSettings(rtl::FormatSettings{}); }
    // Path("") names the folder itself, which several tests use as a directory where a file is
    // expected.
    std::string Path(const char* name) const { return dir_ / name; }
    // The names in the folder, without folders.
    Names Files() const {
        Names names;
        // Only the top level is listed and folders are skipped, so a directory made by a test does
        // not appear among the file names.
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (!entry.is_directory()) names.push_back(entry.path().filename().string());
        }
        // Sorted so that comparisons with a Names literal do not depend on directory order.
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    // Each test gets a fresh folder for the fixture's lifetime, so files from one test never reach
    // another.
    const scratch::Folder dir_{"velnor-datafile"};
};

TEST_F(DataFile, WritesTheHeaderTheColumnLineAndOneLinePerPointWithCrLf) {
    const std::vector<DataPoint> points{{March14At(13, 59, 3), 0.012},
                                        {rtl::EncodeDate(2012, 3, 15), 0.0125}};
    // The last argument 2 selects three decimals: 0.0125 comes out as "0.013". The second point
    // falls at midnight, so only the date is written.
    EXPECT_EQ(plotwick::DataFileText(DefaultHead(), points.size(), From(points), 2),
              "# Device: \r\n"
              "# Units: mR/hr\r\n"
              "# Averaging Time: 45 seconds sec\r\n"
              "# Title: Radiation vs. Time\r\n"
              "# Notes: \r\n"
              "# Date Saved: 3/14/2012 2:05:33 PM\r\n"
              "Time, mR/hr\r\n"
              "3/14/2012 1:59:03 PM, 0.012\r\n"
              "3/15/2012, 0.013\r\n");
}

TEST_F(DataFile, AnEmptyGraphEndsWithTheColumnLine) {
    DataFileHead head = DefaultHead();
    head.units = "\xB5Sv/hr";
    head.valueTitle = "\xB5Sv/hr";
    // With no points the PointAt is never called, so an empty function is enough. The byte in the
    // units passes through unchanged.
    const std::string text = plotwick::DataFileText(head, 0, {}, 4);
    EXPECT_NE(text.find("# Units: \xB5Sv/hr\r\n"), std::string::npos);
    // The last 16 bytes are "\r\n" (2), "Time, " (6), the 6-byte unit title and "\r\n" (2), so the
    // column line is last and the header before it ends in CR LF.
    EXPECT_EQ(text.substr(text.size() - 16), "\r\nTime, \xB5Sv/hr\r\n");
}

// A line break inside a text would give the file a line of its own: each CR and LF goes out as
// a blank, and the file reads back line for line.
TEST_F(DataFile, LineBreaksInsideTheHeadTextsGoOutAsBlanks) {
    DataFileHead head = DefaultHead();
    head.device = "USB\rQX770";
    head.title = "roof\nwest";
    head.notes = "a\r\nb\n";
    head.valueTitle = "mR/hr\r";
    // Each CR or LF byte becomes one blank, so the CR LF in the notes gives two blanks: "a\r\nb\n"
    // becomes "a  b ".
    const std::string text = plotwick::DataFileText(head, 0, {}, 2);
    EXPECT_EQ(text,
              "# Device: USB QX770\r\n"
              "# Units: mR/hr\r\n"
              "# Averaging Time: 45 seconds sec\r\n"
              "# Title: roof west\r\n"
              "# Notes: a  b \r\n"
              "# Date Saved: 3/14/2012 2:05:33 PM\r\n"
              "Time, mR/hr \r\n");
    const DataFileContents read = ParseDataFile(text);
    EXPECT_FALSE(read.failed);
    EXPECT_EQ(read.header.size(), 6u);
    // The reader drops the trailing blank, but the two inner blanks stay.
    EXPECT_EQ(read.header[4], "# Notes: a  b");
    // The value title written as "mR/hr " reads back trimmed.
    EXPECT_EQ(read.valueTitle, "mR/hr");
    EXPECT_EQ(read.corruptLines, 0);
}

TEST_F(DataFile, ValueTextsFollowTheUnit) {
    struct Case {
        double value;
        std::uint8_t unit;
        const char* text;
    };
    // Units 0 and 1 give one decimal, 2 gives three, 3 none and 4 two; -1.0 gives OVERRANGE for
    // units 2 and 7, and units 5 and 255 give "?". 1.005 shows as "1.00" because the nearest
    // double lies just below 1.005.
    for (const Case& c :
         {Case{740.44, 0, "740.4"}, Case{740.46, 1, "740.5"}, Case{0.0125, 2, "0.013"},
          Case{12.5, 3, "12"}, Case{1.005, 4, "1.00"}, Case{-1.0, 2, "OVERRANGE"},
          Case{-1.0, 7, "OVERRANGE"}, Case{3.0, 5, "?"}, Case{3.0, 255, "?"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(plotwick::DataValueText(c.value, c.unit), c.text);
    }
}

TEST_F(DataFile, ValueTextsKeepThePointUnderACommaLocale) {
    rtl::FormatSettings comma;
    comma.decimalSeparator = ',';
    rtl::setFormatSettings(comma);
    // The value text keeps '.' even when the regional decimal separator is ',', so files read the
    // same under any locale.
    EXPECT_EQ(plotwick::DataValueText(0.012, 2), "0.012");
}

TEST_F(DataFile, WriteCreatesTheFileAndReadsItBack) {
    const std::vector<DataPoint> points{{March14At(0, 0, 1), 1.5}, {March14At(23, 59, 59), 2.25}};
    const std::string path = Path("run.csv");
    // Unit 4 writes two decimals, and 1.5 and 2.25 are exact at that width. The times at 00:00:01
    // and 23:59:59 sit at both ends of a day.
    ASSERT_TRUE(plotwick::WriteDataFile(path, DefaultHead(), points.size(), From(points), 4));
    // The bytes on disk equal DataFileText exactly, so the save adds nothing of its own.
    EXPECT_EQ(ReadAll(path), plotwick::DataFileText(DefaultHead(), points.size(), From(points), 4));
    // Only the target remains; no file is left beside it after a successful save.
    EXPECT_EQ(Files(), Names{"run.csv"});

    std::string bytes;
    ASSERT_EQ(plotwick::ReadFileBytes(path, bytes), FileRead::Read);
    const DataFileContents read = ParseDataFile(bytes);
    EXPECT_FALSE(read.failed);
    EXPECT_EQ(read.header.size(), 6u);
    EXPECT_EQ(read.header[2], "# Averaging Time: 45 seconds sec");
    EXPECT_EQ(read.timeTitle, "Time");
    EXPECT_EQ(read.valueTitle, "mR/hr");
    // Whole-second times and exact two-decimal values make the round trip compare equal without a
    // tolerance.
    EXPECT_EQ(read.points, points);
    EXPECT_EQ(read.corruptLines, 0);
}

TEST_F(DataFile, SavingOverAnOlderFileReplacesItWithTheSameMode) {
    const std::string path = Path("old.csv");
    // The old file is 5000 bytes, far longer than the new text, so a leftover tail of the old
    // bytes would show up in the comparison.
    WriteAll(path, std::string(5000, 'x'));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(plotwick::WriteDataFile(path, DefaultHead(), 0, {}, 2));
    EXPECT_EQ(ReadAll(path), plotwick::DataFileText(DefaultHead(), 0, {}, 2));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask 07777 drops the file-type bits, leaving only the permission bits the replacement
    // must carry over.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Files(), Names{"old.csv"});
}

TEST_F(DataFile, SavingThroughALinkReplacesTheFileItNames) {
    const std::string target = Path("target.csv");
    WriteAll(target, "old");
    // The save names the link; the target must receive the bytes while the link itself stays a
    // link.
    ASSERT_EQ(::symlink(target.c_str(), Path("link.csv").c_str()), 0);
    ASSERT_TRUE(plotwick::WriteDataFile(Path("link.csv"), DefaultHead(), 0, {}, 2));
    EXPECT_EQ(ReadAll(target), plotwick::DataFileText(DefaultHead(), 0, {}, 2));
    struct stat info {};
    ASSERT_EQ(::lstat(Path("link.csv").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(DataFile, AFailedSaveKeepsTheOlderFile) {
    const std::string path = Path("keep.csv");
    WriteAll(path, "older data");
    const std::vector<DataPoint> points{{March14At(1, 0, 0), 1}};
    // A PointAt that throws; the expected false result shows the writer catches the exception and
    // reports failure rather than passing it on.
    const plotwick::PointAt failing = [](std::size_t) -> DataPoint {
        throw std::runtime_error("no point");
    };
    EXPECT_FALSE(plotwick::WriteDataFile(path, DefaultHead(), 1, failing, 2));
    EXPECT_EQ(ReadAll(path), "older data");
    EXPECT_EQ(Files(), Names{"keep.csv"});

    // With a new name, a failing save creates nothing at all.
    EXPECT_FALSE(plotwick::WriteDataFile(Path("new.csv"), DefaultHead(), 1, failing, 2));
    EXPECT_EQ(Files(), Names{"keep.csv"});
}

TEST_F(DataFile, SavesThatCannotWriteTheTargetFail) {
    // An empty path, a folder that does not exist, a directory and a device must each fail instead
    // of being written.
    EXPECT_FALSE(plotwick::WriteDataFile("", DefaultHead(), 0, {}, 2));
    EXPECT_FALSE(plotwick::WriteDataFile(Path("missing/run.csv"), DefaultHead(), 0, {}, 2));
    std::filesystem::create_directory(Path("folder.csv"));
    EXPECT_FALSE(plotwick::WriteDataFile(Path("folder.csv"), DefaultHead(), 0, {}, 2));
    EXPECT_FALSE(plotwick::WriteDataFile("/dev/full", DefaultHead(), 0, {}, 2));
}

TEST_F(DataFile, ReadingAFolderOrAMissingFileCannotOpen) {
    std::string bytes;
    EXPECT_EQ(plotwick::ReadFileBytes(Path("none.csv"), bytes), FileRead::CannotOpen);
    // Path("") is the scratch folder, so a directory cannot be opened for reading; the empty path
    // fails too.
    EXPECT_EQ(plotwick::ReadFileBytes(Path(""), bytes), FileRead::CannotOpen);
    EXPECT_EQ(plotwick::ReadFileBytes("", bytes), FileRead::CannotOpen);
}

TEST_F(DataFile, OnlyRegularFilesAreReadAndNothingWaitsForAWriter) {
    // Opening a FIFO for reading would block while no writer exists, so the test would hang if the
    // reader waited.
    ASSERT_EQ(::mkfifo(Path("pipe.csv").c_str(), 0600), 0);
    // A link to a device must be refused like the device itself.
    ASSERT_EQ(::symlink("/dev/zero", Path("zero.csv").c_str()), 0);
    for (const std::string& path :
         {Path("pipe.csv"), std::string("/dev/zero"), Path("zero.csv"), Path("")}) {
        SCOPED_TRACE(path);
        // The bytes start non-empty to show that a failed read clears them.
        std::string bytes = "stale";
        EXPECT_EQ(plotwick::ReadFileBytes(path, bytes), FileRead::CannotOpen);
        EXPECT_TRUE(bytes.empty());
    }
}

TEST_F(DataFile, SavingOverAPipeOrADeviceIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo(Path("pipe.csv").c_str(), 0600), 0);
    // The pipe must stay a pipe, with no file left beside it, and the call must return without
    // blocking on a reader.
    EXPECT_FALSE(plotwick::WriteDataFile(Path("pipe.csv"), DefaultHead(), 0, {}, 2));
    struct stat info {};
    ASSERT_EQ(::lstat(Path("pipe.csv").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(Files(), Names{"pipe.csv"});
    // A device is refused even though writes to it would succeed.
    EXPECT_FALSE(plotwick::WriteDataFile("/dev/null", DefaultHead(), 0, {}, 2));
}

// Under the user's name a killed save leaves the old file or, for a new name, nothing, until the
// whole new file takes the name.
TEST_F(DataFile, ASaveKilledAtAnyStepLeavesTheOldOrTheNewFileWhole) {
    using os::testing::WriteStep;
    struct Case {
        WriteStep step;
        bool newFile;
    };
    // Killed before the rename, the old file or the absence of a file remains; only a kill after
    // the rename leaves the new text, hence newFile is true for Renamed alone.
    const Case cases[] = {{WriteStep::TempCreated, false},
                          {WriteStep::TempWritten, false},
                          {WriteStep::TempSynced, false},
                          {WriteStep::Renamed, true}};
    const std::vector<DataPoint> points{{March14At(1, 0, 0), 1.5}, {March14At(1, 0, 3), 2.5}};
    const std::string text = plotwick::DataFileText(DefaultHead(), points.size(), From(points), 2);
    const std::string path = Path("run.csv");
    // Each step runs twice: once over an existing file and once for a name that does not exist
    // yet.
    for (const bool existed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.step)) + (existed ? " old" : " new"));
            if (existed) WriteAll(path, "older data");
            ASSERT_TRUE(SaveKilledAt(c.step, path, points));
            if (c.newFile) {
                EXPECT_EQ(ReadAll(path), text);
            } else if (existed) {
                EXPECT_EQ(ReadAll(path), "older data");
            } else {
                EXPECT_FALSE(std::filesystem::exists(path));
            }
            // Removes whatever the killed child left in the folder, so every case starts from an
            // empty folder.
            for (const std::string& name : Files()) std::filesystem::remove(Path(name.c_str()));
        }
    }
}

using os::testing::FailingStep;

// A file beside the target that cannot be made for want of room, of inodes or of quota, or for
// any reason but the folder's permissions, fails the save: the old file stays byte for byte and
// a new name stays free.
TEST_F(DataFile, ASaveThatCannotMakeItsFileBesideFailsAndKeepsTheOldFile) {
    const std::string old = "# Device: x\r\nTime, CPM\r\n3/14/2012 1:00:00 AM, 1.0\r\n";
    const std::string path = Path("keep.csv");
    const std::vector<DataPoint> points{{March14At(2, 0, 0), 2}};
    // None of these errors is EACCES, so none of them leads to writing in place; each must fail
    // the save.
    for (const int error : {ENOSPC, EDQUOT, ENAMETOOLONG, EIO, EMFILE}) {
        SCOPED_TRACE(std::strerror(error));
        WriteAll(path, old);
        // Declared inside the loop, so each error gets its own FailingStep for that iteration
        // only.
        const FailingStep failing(os::testing::WriteStep::TempCreated, error);
        EXPECT_FALSE(plotwick::WriteDataFile(path, DefaultHead(), 1, From(points), 2));
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_FALSE(plotwick::WriteDataFile(Path("new.csv"), DefaultHead(), 1, From(points), 2));
        EXPECT_EQ(Files(), Names{"keep.csv"});
    }
}

// Only a folder that refuses new files by its permissions has an existing file written in place;
// a new name cannot be made there at all.
TEST_F(DataFile, AFolderThatRefusesNewFilesHasTheFileWrittenInPlace) {
    const std::string path = Path("keep.csv");
    WriteAll(path, "older data");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // EACCES at TempCreated stands for a folder whose permissions refuse new files, the one case
    // where the save writes into the existing file.
    const FailingStep failing(os::testing::WriteStep::TempCreated, EACCES);
    ASSERT_TRUE(plotwick::WriteDataFile(path, DefaultHead(), 0, {}, 2));
    EXPECT_EQ(ReadAll(path), plotwick::DataFileText(DefaultHead(), 0, {}, 2));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // The same inode shows the bytes went into the existing file instead of a replacement.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // A new name needs a new file, which this folder refuses, so the save fails.
    EXPECT_FALSE(plotwick::WriteDataFile(Path("new.csv"), DefaultHead(), 0, {}, 2));
    EXPECT_EQ(Files(), Names{"keep.csv"});
}

// Points a second apart from 1 AM, for files of some length.
std::vector<DataPoint> PointsFromOneAm(std::size_t count) {
    std::vector<DataPoint> points;
    for (std::size_t i = 0; i < count; ++i) {
        // i counts seconds from 1 AM: for i = 125 the point is at 1:02:05 with value 1.25; 400
        // points reach 1:06:39.
        points.push_back({March14At(1, static_cast<int>(i / 60), static_cast<int>(i % 60)),
                          0.01 * static_cast<double>(i)});
    }
    return points;
}

// In place, a save without room for its longer file fails before a byte of the old one changes.
TEST_F(DataFile, AnInPlaceSaveWithoutRoomKeepsTheOldFileByteForByte) {
    const std::vector<DataPoint> points = PointsFromOneAm(400);
    // The old file holds the first 360 points and the new text all 400, so the new text is longer
    // than the old.
    const std::string old = plotwick::DataFileText(DefaultHead(), 360, From(points), 2);
    const std::string path = Path("keep.csv");
    for (const int error : {ENOSPC, EDQUOT}) {
        SCOPED_TRACE(std::strerror(error));
        WriteAll(path, old);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const FailingStep noFileBeside(os::testing::WriteStep::TempCreated, EACCES);
        // The failure comes at Reserved, the step that claims room for the longer length before
        // any byte is written.
        const FailingStep noRoom(os::testing::WriteStep::Reserved, error);
        EXPECT_FALSE(plotwick::WriteDataFile(path, DefaultHead(), 400, From(points), 2));
        EXPECT_EQ(ReadAll(path), old);
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        // The inode is unchanged, so the failure happened in place and not through a replacement.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(Files(), Names{"keep.csv"});
    }
}

// Killed in place, a save leaves the old bytes whole until it writes (a longer file ends in zero
// bytes up to its new length then), and the new file whole once all is written.
TEST_F(DataFile, AnInPlaceSaveKilledBeforeOrAfterItsWriteLeavesTheOldOrTheNewBytes) {
    const std::vector<DataPoint> points = PointsFromOneAm(400);
    const std::string old = plotwick::DataFileText(DefaultHead(), 360, From(points), 2);
    const std::string text = plotwick::DataFileText(DefaultHead(), 400, From(points), 2);
    const std::string path = Path("keep.csv");
    struct Case {
        os::testing::WriteStep step;
        std::string left;
    };
    // Killed after Reserved, the file is the old bytes followed by zeros up to the new length
    // (positive, since 400 points exceed 360); killed after TempWritten, it holds the whole new
    // text.
    const Case cases[] = {
        {os::testing::WriteStep::Reserved, old + std::string(text.size() - old.size(), '\0')},
        {os::testing::WriteStep::TempWritten, text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        WriteAll(path, old);
        // A folder that refuses new files: the save writes in place.
        ASSERT_TRUE(SaveKilledAt(c.step, path, points, [] {
            os::testing::SetFailingStep(os::testing::WriteStep::TempCreated, EACCES);
        }));
        EXPECT_EQ(ReadAll(path), c.left);
        EXPECT_EQ(Files(), Names{"keep.csv"});
    }
}

TEST_F(DataFile, AFailedSyncOrRenameLeavesNoFileBeside) {
    const std::string path = Path("keep.csv");
    WriteAll(path, "older data");
    for (const os::testing::WriteStep step :
         {os::testing::WriteStep::TempSynced, os::testing::WriteStep::Renamed}) {
        SCOPED_TRACE(static_cast<int>(step));
        // EIO at the sync or at the rename must fail the save without leaving a file beside the
        // target or touching it.
        const FailingStep failing(step, EIO);
        EXPECT_FALSE(plotwick::WriteDataFile(path, DefaultHead(), 0, {}, 2));
        EXPECT_FALSE(plotwick::WriteDataFile(Path("new.csv"), DefaultHead(), 0, {}, 2));
        EXPECT_EQ(ReadAll(path), "older data");
        EXPECT_EQ(Files(), Names{"keep.csv"});
    }
}

// A name at the file system's limit is saved through a file beside it like any other, old or new.
TEST_F(DataFile, ANameOfTheLongestLengthIsReplacedWhole) {
    // A 255-byte name, a common limit for one name; the file beside it must still fit the folder.
    const std::string name(255, 'r');
    const std::string path = Path(name.c_str());
    const std::vector<DataPoint> points{{March14At(2, 0, 0), 2}};
    const std::string text = plotwick::DataFileText(DefaultHead(), 1, From(points), 2);
    ASSERT_TRUE(plotwick::WriteDataFile(path, DefaultHead(), 1, From(points), 2));
    EXPECT_EQ(ReadAll(path), text);
    WriteAll(path, "older data");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(plotwick::WriteDataFile(path, DefaultHead(), 1, From(points), 2));
    EXPECT_EQ(ReadAll(path), text);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // A changed inode shows the existing file was replaced through a file beside it, not written
    // in place.
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
    EXPECT_EQ(Files(), Names{name});
}

// A new file is made with the mode any new file gets, and is made only once whole.
TEST_F(DataFile, ANewFileTakesTheModeTheUmaskLeaves) {
    // A umask of 027 clears group write and all bits for others, so a file created with 0666 ends
    // up 0640.
    const mode_t saved = ::umask(027);
    // The umask is restored before any assertion, so a failing check cannot leave the process with
    // the changed mask.
    const bool written = plotwick::WriteDataFile(Path("new.csv"), DefaultHead(), 0, {}, 2);
    ::umask(saved);
    ASSERT_TRUE(written);
    struct stat info {};
    ASSERT_EQ(::stat(Path("new.csv").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(DataFile, ReadsWholeFilesOfAnySize) {
    // Sizes on both sides of 65536 and one above 300000 cover reads that end exactly at, just
    // before and past a buffer boundary.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                             std::size_t{300001}}) {
        std::string bytes(size, '\0');
        // Since 7 is odd, i * 7 + 3 runs through all 256 byte values, zero bytes and line breaks
        // included.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
        WriteAll(Path("sized.bin"), bytes);
        std::string read;
        ASSERT_EQ(plotwick::ReadFileBytes(Path("sized.bin"), read), FileRead::Read);
        EXPECT_EQ(read, bytes) << size;
    }
}

TEST_F(DataFile, EstimatesTheLinesOfAFileFromItsStart) {
    struct Case {
        std::string start;
        std::size_t fileBytes;
        std::size_t lines;
    };
    // The cases show the estimate: when the start covers the whole file the count is exact, an
    // unterminated last line counts, and no line break gives 0. "ab\ncd\n" is 3 bytes a line, so
    // 600 bytes is 200 lines and the result 225 is that plus an eighth; "\n\n\n\n" would give 112
    // but stays at 100, one line per byte of the file.
    for (const Case& c : {Case{"", 0, 0}, Case{"a\r\nb\r\n", 6, 2}, Case{"a\nb", 3, 2},
                          Case{"\n", 1, 1}, Case{"no line break yet", 300, 0},
                          Case{"ab\ncd\n", 600, 225}, Case{"\n\n\n\n", 100, 100}}) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(plotwick::EstimatedLineCount(c.start, c.fileBytes), c.lines);
    }
}

// Lines get shorter as the dates do after the first day, "12/29/2023" to "1/3/2024".
TEST_F(DataFile, TheEstimateFromTheFirstMebibyteCoversAFileTheWriterWrote) {
    std::vector<DataPoint> points;
    for (int i = 1; i <= 150000; ++i)
        points.push_back({rtl::EncodeDate(2023, 12, 29) + i * 3.0 / 86400, 20});
    const std::string text = plotwick::DataFileText(DefaultHead(), points.size(), From(points), 1);
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const std::size_t estimate =
        plotwick::EstimatedLineCount(std::string_view(text).substr(0, 1 << 20), text.size());
    // The estimate may not fall short and may exceed the true count by at most a fifth.
    EXPECT_GE(estimate, lines);
    EXPECT_LE(estimate, lines + lines / 5);
}

// Three header lines ending in CR LF, used at the start of several cases.
constexpr const char* kHead =
    "# Device: USB-QX770\r\n# Units: mR/hr\r\n# Averaging Time: 45 seconds sec\r\n";

// One expected reading: whether it failed, the kept header lines, both titles, accepted points and
// the number of data lines rejected as corrupt.
struct ReadCase {
    const char* name;
    std::string bytes;
    bool failed;
    std::vector<std::string> header;
    std::string timeTitle;
    std::string valueTitle;
    std::vector<DataPoint> points;
    // Counts only lines after the column line that did not become a point.
    int corrupt;
};

TEST_F(DataFile, ReadsTheLinesAsTheirKindAsks) {
    const rtl::TDateTime t1 = March14At(13, 59, 3);
    const rtl::TDateTime t2 = March14At(13, 59, 6);
    const rtl::TDateTime t3 = March14At(13, 59, 9);
    const std::vector<std::string> head3{"# Device: USB-QX770", "# Units: mR/hr",
                                         "# Averaging Time: 45 seconds sec"};
    const std::string line1 = "3/14/2012 1:59:03 PM, 0.012\r\n";
    const std::string line2 = "3/14/2012 1:59:06 PM, 0.015\r\n";
    const std::string line3 = "3/14/2012 1:59:09 PM, 0.011";
    // The cases pin down the rules: an empty line, OVERRANGE and ? among data count as corrupt; a
    // time equal to or earlier than the last accepted one is corrupt; a blank line in the header
    // fails the read but keeps the lines before it; with only header lines the last one is the
    // column line; the column line splits at its last comma, and with no comma the whole line is
    // the value title.
    const std::vector<ReadCase> cases{
        {"empty file", "", false, {}, "", "", {}, 0},
        {"header and column only",
         std::string(kHead) + "Time, mR/hr",
         false,
         head3,
         "Time",
         "mR/hr",
         {},
         0},
        {"three points",
         std::string(kHead) + "Time, mR/hr\r\n" + line1 + line2 + line3,
         false,
         head3,
         "Time",
         "mR/hr",
         {{t1, 0.012}, {t2, 0.015}, {t3, 0.011}},
         0},
        {"empty line after the last",
         std::string(kHead) + "Time, mR/hr\r\n" + line1 + "\r\n",
         false,
         head3,
         "Time",
         "mR/hr",
         {{t1, 0.012}},
         1},
        {"bare line feeds",
         "# a\nTime, CPM\n" + std::string("3/14/2012 1:59:03 PM, 12.5\n"),
         false,
         {"# a"},
         "Time",
         "CPM",
         {{t1, 12.5}},
         0},
        {"no comma, no date, no number",
         "Time, CPM\r\n3/14/2012 1:59:03 PM 5\r\nnoon, 5\r\n3/14/2012 1:59:06 PM, five\r\n" + line3,
         false,
         {},
         "Time",
         "CPM",
         {{t3, 0.011}},
         3},
        {"OVERRANGE and ? do not read back",
         "Time, CPM\r\n3/14/2012 1:59:03 PM, OVERRANGE\r\n3/14/2012 1:59:06 PM, ?\r\n",
         false,
         {},
         "Time",
         "CPM",
         {},
         2},
        {"equal and earlier times, then compared with the last accepted",
         "Time, CPM\r\n" + line2 + line2 + line1 + line3,
         false,
         {},
         "Time",
         "CPM",
         {{t2, 0.015}, {t3, 0.011}},
         2},
        {"a blank first line fails", "\r\n# Device: x\r\nTime, CPM\r\n", true, {}, "", "", {}, 0},
        {"a blank header line fails after the lines before it",
         "# one\r\n   \t\r\n# two\r\nTime, CPM\r\n",
         true,
         {"# one"},
         "",
         "",
         {},
         0},
        {"only header lines: the last is the column line",
         "# Device: a\r\n# Notes: b c",
         false,
         {"# Device: a", "# Notes: b c"},
         "",
         "# Notes: b c",
         {},
         0},
        {"header lines with leading blanks",
         "   # one  \r\n\t# two\r\nTime , CPM \r\n",
         false,
         {"# one", "# two"},
         "Time",
         "CPM",
         {},
         0},
        {"split at the last comma", "Date, time, CPM\r\n", false, {}, "Date, time", "CPM", {}, 0},
        {"column line without a comma", "Counts\r\n", false, {}, "", "Counts", {}, 0},
        {"a long header line stays one line",
         "# Title: " + std::string(300, 'T') + "\r\nTime, CPM\r\n" + line1,
         false,
         {"# Title: " + std::string(300, 'T')},
         "Time",
         "CPM",
         {{t1, 0.012}},
         0},
        {"times on or before day 0 skip the rising test; a date alone is midnight",
         "Time, CPM\r\n12/29/1899, 1\r\n12/28/1899, 2\r\n12:00:00 AM, 3\r\n12:00:00 AM, 4\r\n"
         "1:00:00 AM, 5\r\n12:30:00 AM, 6\r\n3/14/2012, 7\r\n3/13/2012, 8\r\n",
         false,
         {},
         "Time",
         "CPM",
         {{-1, 1},
          {-2, 2},
          {0, 3},
          {0, 4},
          {rtl::EncodeTime(1, 0, 0, 0), 5},
          {rtl::EncodeDate(2012, 3, 14), 7}},
         2},
        {"a UTF-8 byte-order mark at the start is skipped",
         "\xEF\xBB\xBF# Device: x\r\nTime, CPM\r\n" + line3,
         false,
         {"# Device: x"},
         "Time",
         "CPM",
         {{t3, 0.011}},
         0},
        {"a byte-order mark alone is an empty file", "\xEF\xBB\xBF", false, {}, "", "", {}, 0},
        {"the start of a mark that ends early stays in the line",
         "\xEF\xBBTime, CPM\r\n",
         false,
         {},
         "\xEF\xBBTime",
         "CPM",
         {},
         0},
        {"a mark after the start is text",
         "# a\r\n\xEF\xBB\xBFTime, CPM\r\n",
         false,
         {"# a"},
         "\xEF\xBB\xBFTime",
         "CPM",
         {},
         0},
        {"values in other notations",
         "T, V\r\n1:00:00 AM, +1.5e2\r\n1:00:01 AM, -.5\r\n"
         "1:00:02 AM, 1e\r\n1:00:03 AM, inf\r\n1:00:04 AM, 1e999\r\n",
         false,
         {},
         "T",
         "V",
         {{rtl::EncodeTime(1, 0, 0, 0), 150}, {rtl::EncodeTime(1, 0, 1, 0), -0.5}},
         3},
    };
    // In the day-0 case, -1 and -2 are accepted though falling because times at or before 0 skip
    // the rising test, while 12:30 AM after 1 AM and 3/13 after 3/14 are rejected, giving 2
    // corrupt. In the notations case +1.5e2 and -.5 read, while 1e, inf and 1e999 give 3 corrupt.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DataFileContents read = ParseDataFile(c.bytes);
        EXPECT_EQ(read.failed, c.failed);
        EXPECT_EQ(read.header, c.header);
        EXPECT_EQ(read.timeTitle, c.timeTitle);
        EXPECT_EQ(read.valueTitle, c.valueTitle);
        EXPECT_EQ(read.points, c.points);
        EXPECT_EQ(read.corruptLines, c.corrupt);
    }
}

TEST_F(DataFile, AnEmptyFileHasNoColumnLine) {
    EXPECT_FALSE(ParseDataFile("").hasColumnLine);
    // A single byte makes a line, and that line is taken as the column line.
    EXPECT_TRUE(ParseDataFile("#").hasColumnLine);
}

TEST_F(DataFile, LongTitlesAndNotesReadBackWhole) {
    DataFileHead head = DefaultHead();
    // Even 1000 bytes of title stay whole, so these lengths are below the shown-text cut.
    for (std::size_t length : {89u, 90u, 91u, 99u, 100u, 1000u}) {
        head.title = std::string(length, 'a');
        head.notes = std::string(length, 'n');
        const std::vector<DataPoint> points{{March14At(9, 0, 0), 0.5}};
        const DataFileContents read =
            ParseDataFile(plotwick::DataFileText(head, 1, From(points), 2));
        SCOPED_TRACE(length);
        EXPECT_FALSE(read.failed);
        ASSERT_EQ(read.header.size(), 6u);
        EXPECT_EQ(read.header[3], "# Title: " + head.title);
        EXPECT_EQ(read.header[4], "# Notes: " + head.notes);
        EXPECT_EQ(read.points, points);
        EXPECT_EQ(read.corruptLines, 0);
    }
}

// The header kept for display is bounded: the first lines, each cut to a displayable length.
// The header zone itself is read to its end, and its rules hold beyond the lines kept.
TEST_F(DataFile, KeepsTheFirstHeaderLinesOnly) {
    std::string header;
    std::vector<std::string> kept;
    // Writes 50 header lines beyond those kept, so the reader must keep reading the header zone
    // past its limit.
    for (std::size_t i = 0; i < plotwick::kHeaderLinesKept + 50; ++i) {
        const std::string line = "# line " + std::to_string(i);
        header += line + "\r\n";
        if (i < plotwick::kHeaderLinesKept) kept.push_back(line);
    }
    const std::string data = "Time, CPM\r\n3/14/2012 1:59:03 PM, 5\r\n";
    const DataFileContents read = ParseDataFile(header + data);
    EXPECT_FALSE(read.failed);
    EXPECT_EQ(read.header, kept);
    EXPECT_EQ(read.timeTitle, "Time");
    EXPECT_EQ(read.valueTitle, "CPM");
    EXPECT_EQ(read.points, (std::vector<DataPoint>{{March14At(13, 59, 3), 5}}));
    EXPECT_EQ(read.corruptLines, 0);

    // A blank line after the kept lines still fails the read, so the header rules are applied to
    // every header line.
    const DataFileContents blank = ParseDataFile(header + " \r\n" + data);
    EXPECT_TRUE(blank.failed);
    EXPECT_TRUE(blank.points.empty());

    // A file of header lines only: its last line, beyond those kept, names the axes.
    const DataFileContents only = ParseDataFile(header + "# last, one");
    EXPECT_EQ(only.header, kept);
    EXPECT_EQ(only.timeTitle, "# last");
    EXPECT_EQ(only.valueTitle, "one");
}

TEST_F(DataFile, CutsShownTextsToADisplayableLength) {
    const std::size_t cut = plotwick::kShownTextLength;
    const std::string longText(cut + 500, 'T');
    struct Case {
        const char* name;
        std::string line;
        std::string shown;
    };
    // In the third case the cut at kShownTextLength takes "# ", cut - 4 x's and two of the three
    // blanks; those trailing blanks are then dropped. In the second case the leading blanks go
    // before the cut is counted.
    const std::vector<Case> cases{
        {"a text of the shown length stays", "# " + std::string(cut - 2, 'x'),
         "# " + std::string(cut - 2, 'x')},
        {"a longer text is cut", "  # " + longText + "  ", "# " + longText.substr(0, cut - 2)},
        {"the cut leaves no blanks at its end",
         "# " + std::string(cut - 4, 'x') + "   y" + std::string(40, 'z'),
         "# " + std::string(cut - 4, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DataFileContents read = ParseDataFile(c.line + "\r\nTime, CPM\r\n");
        ASSERT_EQ(read.header.size(), 1u);
        EXPECT_EQ(read.header[0], c.shown);
    }

    // The column line's titles are shown on the axes: cut the same way; the split is made on
    // the whole line.
    const DataFileContents titles =
        ParseDataFile("Time " + longText + ", CPM " + longText + ", " + longText + "\r\n");
    // The split is at the last comma of the whole line, so the time title is everything before it,
    // cut to the shown length, and the value title is longText cut the same way.
    EXPECT_EQ(titles.timeTitle, ("Time " + longText + ", CPM " + longText).substr(0, cut));
    EXPECT_EQ(titles.valueTitle, longText.substr(0, cut));
}

// Pieces of any size read as the whole; a line longer than a piece of the file is one line.
TEST_F(DataFile, ReadsPiecesAndFilesWithLinesOfAnyLength) {
    std::vector<DataPoint> points;
    for (int i = 0; i < 30; ++i) points.push_back({March14At(10, i, 0), i * 0.5});
    DataFileHead head = DefaultHead();
    // A 3 MiB title is longer than every piece fed below and than the first MiB used for
    // estimates.
    head.title = std::string(3 * 1024 * 1024, 'T');
    std::string bytes =
        "\xEF\xBB\xBF" + plotwick::DataFileText(head, points.size(), From(points), 1);
    // A line that is not a point and an empty line before the 10:05 point make the two corrupt
    // lines expected below.
    bytes.insert(bytes.find("3/14/2012 10:05:00 AM"), "not a line\r\n\r\n");
    const DataFileContents whole = ParseDataFile(bytes);
    ASSERT_EQ(whole.header.size(), 6u);
    // The whole header line is cut to kShownTextLength, so the title keeps that length less the 9
    // bytes of "# Title: ".
    EXPECT_EQ(whole.header[3], "# Title: " + head.title.substr(0, plotwick::kShownTextLength - 9));
    EXPECT_EQ(whole.points, points);
    EXPECT_EQ(whole.corruptLines, 2);

    // Piece sizes 1 and 7 split the leading mark, the line endings and every field; 4096 splits
    // the long title many times.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        SCOPED_TRACE(piece);
        std::vector<DataPoint> fed;
        // The reader hands each accepted point to this callback as it goes, so points are checked
        // through fed; finish returns the rest of the contents.
        plotwick::DataFileReader reader([&fed](const DataPoint& p) { fed.push_back(p); });
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            reader.feed(std::string_view(bytes).substr(at, piece));
        }
        const DataFileContents read = reader.finish();
        EXPECT_EQ(read.header, whole.header);
        EXPECT_EQ(read.valueTitle, whole.valueTitle);
        EXPECT_EQ(fed, points);
        EXPECT_EQ(read.corruptLines, 2);
    }

    const std::string path = Path("long.csv");
    WriteAll(path, bytes);
    // DataFileInput opens the file and readInto feeds its bytes to the reader, which must end in
    // the same result as the parse of the whole.
    plotwick::DataFileInput input;
    ASSERT_EQ(input.open(path), FileRead::Read);
    std::vector<DataPoint> fromFile;
    plotwick::DataFileReader reader([&fromFile](const DataPoint& p) { fromFile.push_back(p); });
    ASSERT_EQ(input.readInto(reader), FileRead::Read);
    const DataFileContents read = reader.finish();
    EXPECT_EQ(read.header, whole.header);
    EXPECT_EQ(fromFile, points);
    EXPECT_EQ(read.corruptLines, 2);

    plotwick::DataFileInput folder;
    EXPECT_EQ(folder.open(Path("")), FileRead::CannotOpen);
    EXPECT_EQ(folder.open(Path("none.csv")), FileRead::CannotOpen);
}

// Of a line spread over pieces only the texts that are shown are kept; every line still reads as
// it does whole: the same header, titles, points and count of corrupt lines, in pieces of any
// size.
TEST_F(DataFile, LongLinesReadTheSameInOnePieceOrInMany) {
    const std::size_t cut = plotwick::kShownTextLength;
    const auto blanks = [](std::size_t n) { return std::string(n, ' '); };
    const auto run = [](std::size_t n, char c) { return std::string(n, c); };
    const rtl::TDateTime t1 = March14At(13, 59, 3);
    const rtl::TDateTime t2 = March14At(13, 59, 6);
    const rtl::TDateTime t3 = March14At(13, 59, 9);
    // Piece sizes below run down to one byte and up to cut + 1, so fields and blanks fall across
    // pieces. In the last case four lines are corrupt: a date with 2000 blanks inside it, a value
    // followed by 2000 zeros, a time field of 3000 x's and the unterminated run of z's; only the
    // 1:59:09 point is accepted.
    const std::vector<ReadCase> cases{
        {"a column line with its titles among far blanks",
         blanks(1500) + "Time" + blanks(3000) + ", " + blanks(2000) + "CPM" + blanks(3000) +
             "\r\n3/14/2012 1:59:03 PM, 5",
         false,
         {},
         "Time",
         "CPM",
         {{t1, 5}},
         0},
        {"commas far apart",
         run(3000, 'A') + "," + run(10, 'B') + "," + run(3000, 'C') + "\r\n",
         false,
         {},
         run(cut, 'A'),
         run(cut, 'C'),
         {},
         0},
        {"the last comma within the cut",
         "x , y" + run(3000, 'z') + "\r\n",
         false,
         {},
         "x",
         "y" + run(cut - 1, 'z'),
         {},
         0},
        {"a long last header line names the axes",
         "# a" + blanks(2000) + ", " + run(3000, 'U'),
         false,
         {"# a"},
         "# a",
         run(cut, 'U'),
         {},
         0},
        {"far blanks before a header line",
         blanks(3000) + "# x\r\nTime, CPM\r\n",
         false,
         {"# x"},
         "Time",
         "CPM",
         {},
         0},
        {"a long blank line fails the read",
         "# a\r\n" + blanks(5000) + "\r\nTime, CPM",
         true,
         {"# a"},
         "",
         "",
         {},
         0},
        {"data lines among far blanks read",
         "Time, CPM\r\n3/14/2012 1:59:03 PM, 5" + blanks(5000) + "\r\n" + blanks(5000) +
             "3/14/2012 1:59:06 PM ," + blanks(3000) + "6\r\n",
         false,
         {},
         "Time",
         "CPM",
         {{t1, 5}, {t2, 6}},
         0},
        {"a data field longer than the cut is corrupt",
         "Time, CPM\r\n3/14/2012" + blanks(2000) + "1:59:03 PM, 5\r\n3/14/2012 1:59:06 PM, 6" +
             run(2000, '0') + "\r\n" + run(3000, 'x') + ", 7\r\n3/14/2012 1:59:09 PM, 7\r\n" +
             run(5000, 'z'),
         false,
         {},
         "Time",
         "CPM",
         {{t3, 7}},
         4},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DataFileContents whole = ParseDataFile(c.bytes);
        EXPECT_EQ(whole.failed, c.failed);
        EXPECT_EQ(whole.header, c.header);
        EXPECT_EQ(whole.timeTitle, c.timeTitle);
        EXPECT_EQ(whole.valueTitle, c.valueTitle);
        EXPECT_EQ(whole.points, c.points);
        EXPECT_EQ(whole.corruptLines, c.corrupt);
        // cut + 1 makes a piece just longer than the shown text, so a kept text can end inside one
        // piece.
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}, cut + 1}) {
            SCOPED_TRACE(piece);
            std::vector<DataPoint> fed;
            plotwick::DataFileReader reader([&fed](const DataPoint& p) { fed.push_back(p); });
            for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
                reader.feed(std::string_view(c.bytes).substr(at, piece));
            }
            const DataFileContents read = reader.finish();
            EXPECT_EQ(read.failed, c.failed);
            EXPECT_EQ(read.header, c.header);
            EXPECT_EQ(read.timeTitle, c.timeTitle);
            EXPECT_EQ(read.valueTitle, c.valueTitle);
            EXPECT_EQ(fed, c.points);
            EXPECT_EQ(read.corruptLines, c.corrupt);
        }
    }
}

#ifdef __GLIBC__
// The bytes the heap has handed out, mapped blocks included.
std::size_t HeapInUse() {
    // uordblks counts bytes handed out from the heap arenas and hblkhd the bytes in blocks mapped
    // separately, so large allocations are counted too.
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A line of 64 MB, a title line and then a column line, costs the reader no memory beyond the
// texts it shows.
TEST_F(DataFile, ALineOfAnyLengthTakesNoMoreMemoryThanItsShownTexts) {
    // A 1 MiB piece of 'T' with a comma every 4096 bytes and a blank at index 1; fed 64 times it
    // makes a 64 MiB line full of commas.
    std::string piece(1 << 20, 'T');
    for (std::size_t at = 0; at < piece.size(); at += 4096) piece[at] = ',';
    piece[1] = ' ';
    std::vector<DataPoint> points;
    plotwick::DataFileReader reader([&points](const DataPoint& p) { points.push_back(p); });
    // The first pass puts the long line inside a title header line, the second inside the column
    // line.
    for (const char* start : {"# Device: x\r\n# Title: ", "\r\nTime, "}) {
        reader.feed(start);
        const std::size_t before = HeapInUse();
        for (int i = 0; i < 64; ++i) reader.feed(piece);
        const std::size_t after = HeapInUse();
        // The min keeps the difference at zero when the heap shrank; growth under 64 KiB shows the
        // reader does not keep the whole line.
        EXPECT_LT(after - std::min(before, after), std::size_t{64 * 1024}) << start;
    }
    reader.feed(", CPM\r\n3/14/2012 1:59:03 PM, 5\r\n");
    const DataFileContents read = reader.finish();
    ASSERT_EQ(read.header.size(), 2u);
    EXPECT_EQ(read.header[1], ("# Title: " + piece).substr(0, plotwick::kShownTextLength));
    // The last comma is the one before " CPM", so the time title is the start of the long line cut
    // to the shown length and the value title is "CPM".
    EXPECT_EQ(read.timeTitle, ("Time, " + piece).substr(0, plotwick::kShownTextLength));
    EXPECT_EQ(read.valueTitle, "CPM");
    EXPECT_EQ(points, (std::vector<DataPoint>{{March14At(13, 59, 3), 5}}));
    EXPECT_EQ(read.corruptLines, 0);
}
#endif

TEST_F(DataFile, RoundTripsUnderOtherRegionalSettings) {
    rtl::FormatSettings german;
    german.decimalSeparator = ',';
    german.dateSeparator = '.';
    german.shortDateFormat = "dd.MM.yyyy";
    german.longTimeFormat = "HH:mm:ss";
    rtl::setFormatSettings(german);

    std::vector<DataPoint> points;
    for (int i = 0; i < 50; ++i) {
        // Each step of 0.0417 days is 3602.88 seconds, so the second point is 01:00:02 once the
        // fraction of a second is dropped; the first falls at midnight and shows the date alone.
        points.push_back({rtl::EncodeDate(2024, 12, 31) + i * 0.0417, 0.5 + i});
    }
    const std::string text = plotwick::DataFileText(DefaultHead(), points.size(), From(points), 4);
    // Values keep '.' even with ',' as the decimal separator, and unit 4 writes 0.5 as "0.50".
    EXPECT_NE(text.find("\r\n31.12.2024, 0.50\r\n31.12.2024 01:00:02, 1.50\r\n"),
              std::string::npos);
    const DataFileContents read = ParseDataFile(text);
    ASSERT_EQ(read.points.size(), points.size());
    EXPECT_EQ(read.corruptLines, 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        // The writer drops fractions of a second.
        EXPECT_NEAR(read.points[i].x, points[i].x, 1.0 / 86400);
        EXPECT_EQ(read.points[i].y, points[i].y);
    }
}

// Default settings, day-first dots, year-first dashes, a two-digit year with its own AM and PM
// strings placed before the time, and a date separator equal to the time separator ':'.
std::vector<rtl::FormatSettings> RegionalSettings() {
    rtl::FormatSettings us;
    rtl::FormatSettings german;
    german.dateSeparator = '.';
    german.shortDateFormat = "dd.MM.yyyy";
    german.longTimeFormat = "HH:mm:ss";
    rtl::FormatSettings iso;
    iso.dateSeparator = '-';
    iso.shortDateFormat = "yyyy-MM-dd";
    iso.longTimeFormat = "hh:mm:ss";
    rtl::FormatSettings shortYear;
    shortYear.shortDateFormat = "d/M/yy";
    shortYear.longTimeFormat = "AMPM h:mm:ss";
    shortYear.timeAMString = "vorm.";
    shortYear.timePMString = "nachm.";
    rtl::FormatSettings sameSeparator;
    sameSeparator.dateSeparator = ':';
    return {us, german, iso, shortYear, sameSeparator};
}

// The kept texts must be exactly the regional writer's and parser's, for any value and text.
TEST_F(DataFile, DateTimeTextsAgreeWithTheRegionalWriterAndParser) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> anyDay(-700000.0, 3000000.0);
    std::uniform_int_distribution<int> second(0, 86399);
    const std::string alphabet = "0123456789/:.- APMapmvorn";
    for (const rtl::FormatSettings& settings : RegionalSettings()) {
        rtl::setFormatSettings(settings);
        SCOPED_TRACE(settings.shortDateFormat + " " + settings.longTimeFormat);
        plotwick::DateTimeTexts texts;
        std::vector<std::string> written;
        for (int i = 0; i < 4000; ++i) {
            // Runs of readings a few seconds apart, and values anywhere.
            const double value = i % 4 == 0 ? anyDay(random)
                                 : i % 4 == 1
                                     ? 45000 + i / 97 + second(random) / 86400.0
                                     : std::floor(anyDay(random)) + (i % 4 == 2 ? 0.0 : 0.5);
            std::string out;
            texts.append(out, value);
            // The text appended must match the regional writer byte for byte for every value.
            ASSERT_EQ(out, rtl::DateTimeToStr(value)) << value;
            written.push_back(out);
        }
        for (int i = 0; i < 12000; ++i) {
            // Every other text gets one edit from the alphabet: a replaced byte, one to three
            // bytes erased or a byte inserted.
            std::string text = written[random() % written.size()];
            if (i % 2 == 1 && !text.empty()) {
                const std::size_t at = random() % text.size();
                switch (random() % 3) {
                    case 0:
                        text[at] = alphabet[random() % alphabet.size()];
                        break;
                    case 1:
                        text.erase(at, 1 + random() % 3);
                        break;
                    default:
                        text.insert(at, 1, alphabet[random() % alphabet.size()]);
                        break;
                }
            }
            std::optional<rtl::TDateTime> expected;
            try {
                // StrToDateTime throws rtl::Exception on text it rejects, which leaves expected
                // empty, so parse must then return false.
                expected = rtl::StrToDateTime(text);
            } catch (const rtl::Exception&) {
            }
            rtl::TDateTime parsed = 0;
            const bool ok = texts.parse(text, parsed);
            ASSERT_EQ(ok, expected.has_value()) << "'" << text << "'";
            if (ok) {
                ASSERT_EQ(parsed, *expected) << "'" << text << "'";
            }
        }
    }
}

// Random files and mutated good files: the reader never crashes, accepts only rising times and
// accounts for every line after the column line.
TEST_F(DataFile, SurvivesAnyBytes) {
    std::mt19937 random(20240301);
    std::vector<DataPoint> points;
    for (int i = 0; i < 40; ++i) points.push_back({March14At(10, i, 0), i * 0.001});
    const std::string good = plotwick::DataFileText(DefaultHead(), points.size(), From(points), 2);
    const std::string alphabet = "#,\r\n :/.0123456789AMP-+eE\t\xB5";

    // Even rounds build up to 399 bytes, arbitrary bytes every fourth round and bytes from the
    // alphabet otherwise; odd rounds make one to eight edits to a good file.
    for (int round = 0; round < 6000; ++round) {
        std::string bytes;
        if (round % 2 == 0) {
            const std::size_t length = random() % 400;
            for (std::size_t i = 0; i < length; ++i) {
                bytes.push_back(round % 4 == 0 ? static_cast<char>(random() & 0xFF)
                                               : alphabet[random() % alphabet.size()]);
            }
        } else {
            bytes = good;
            const int edits = 1 + static_cast<int>(random() % 8);
            for (int e = 0; e < edits && !bytes.empty(); ++e) {
                const std::size_t at = random() % bytes.size();
                switch (random() % 4) {
                    case 0:
                        bytes[at] = static_cast<char>(random() & 0xFF);
                        break;
                    case 1:
                        bytes.erase(at, random() % 20);
                        break;
                    case 2:
                        bytes.insert(at, 1 + random() % 4, alphabet[random() % alphabet.size()]);
                        break;
                    default:
                        bytes.insert(at, bytes.substr(random() % bytes.size(), random() % 60));
                        break;
                }
            }
        }
        const DataFileContents read = ParseDataFile(bytes);
        // A failed read promises nothing about points, so only successful reads are checked.
        if (read.failed) continue;
        for (std::size_t i = 1; i < read.points.size(); ++i) {
            // The rising rule applies only after a positive time, as times at or before day 0 skip
            // it.
            if (read.points[i - 1].x > 0) {
                ASSERT_GT(read.points[i].x, read.points[i - 1].x);
            }
        }
        // Every line after the column line is a point or counted as corrupt.
        std::size_t lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
        // An unterminated last line still counts as a line.
        if (!bytes.empty() && bytes.back() != '\n') ++lines;
        const std::size_t dataLines =
            lines > read.header.size() ? lines - read.header.size() - 1 : 0;
        ASSERT_EQ(read.points.size() + static_cast<std::size_t>(read.corruptLines), dataLines);
    }
}

}  // namespace
