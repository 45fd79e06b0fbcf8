#pragma once
/// @file
/// The CSV data file of the graph: six "#" header lines, a column line and one line per reading
/// ("date-time, value"), CR LF line ends, code page 1252 text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl.h"

namespace plotwick {

/// What the header lines and the column line of a saved file are made of.
struct DataFileHead {
    rtl::AnsiString device;
    rtl::AnsiString units;
    rtl::AnsiString averagingTime;  ///< the averaging-time item text; " sec" is appended
    rtl::AnsiString title;
    rtl::AnsiString notes;
    rtl::AnsiString dateSaved;  ///< the date-time text of the moment of saving
    rtl::AnsiString timeTitle;
    rtl::AnsiString valueTitle;
};

/// One reading: X a date-time, Y the value in the display unit.
struct DataPoint {
    rtl::TDateTime x = 0;
    double y = 0;
    bool operator==(const DataPoint&) const = default;
};

/// The point at a position, 0 to count - 1, in the order they are written.
using PointAt = std::function<DataPoint(std::size_t)>;

/// The value text of a reading in a display unit, as the counter writes it: one decimal for the
/// two CPM units, three for mR/hr, none for µR/hr, two for µSv/hr, "OVERRANGE" for the
/// over-range mark and "?" for any other unit.
rtl::AnsiString DataValueText(double value, std::uint8_t unit);

/// The whole text of a data file, every line ended by CR LF, nothing after the last line's end.
/// A CR or LF inside a text of the head is written as a blank, so that each text stays on its
/// own line. Date-times are written with rtl::DateTimeToStr, values with DataValueText in
/// @p unit.
std::string DataFileText(const DataFileHead& head, std::size_t count, const PointAt& pointAt,
                         std::uint8_t unit);

/// Saves @p bytes as the file at @p path (a link is followed to the file it names). The bytes go
/// to a new file beside the target that is synced and then replaces it, so a failed save or a
/// crash leaves an existing file as it was and a new name free; a failed save leaves no file
/// beside. Only where the folder's permissions refuse a new file is an existing, writable target
/// written in place (os::WriteInPlace: a full disk fails it before a byte changes). False when
/// the target exists but is no regular file (refused without opening it) or cannot be written,
/// or any step fails; no message is shown.
bool SaveWholeFile(const std::string& path, std::string_view bytes);

/// Saves DataFileText as the file at @p path with SaveWholeFile.
bool WriteDataFile(const std::string& path, const DataFileHead& head, std::size_t count,
                   const PointAt& pointAt, std::uint8_t unit);

/// At most this many header lines are kept for display; the header zone is read to its end all
/// the same.
constexpr std::size_t kHeaderLinesKept = 100;
/// Header lines and axis titles are kept for display cut to this many characters.
constexpr std::size_t kShownTextLength = 1024;

/// The text cut to kShownTextLength characters, without the blanks that the cut leaves at its
/// end. The text is trimmed already.
std::string_view ShownText(std::string_view trimmed);

/// What a data file holds, as far as it could be read.
struct DataFileContents {
    /// The first kHeaderLinesKept header lines, trimmed and cut by ShownText, in file order.
    std::vector<rtl::AnsiString> header;
    /// False for a file without a single line: no column line, no axis titles.
    bool hasColumnLine = false;
    /// The column line's two fields, cut by ShownText: the time-axis and the value-axis title.
    rtl::AnsiString timeTitle;
    rtl::AnsiString valueTitle;
    /// The accepted data lines, in rising time (ParseDataFile only).
    std::vector<DataPoint> points;
    /// Data lines that did not split, parse or rise.
    int corruptLines = 0;
    /// A blank line among the header lines ended the read: no column line and no points.
    bool failed = false;
};

/// Takes a data file's bytes in pieces of any size, skips a UTF-8 byte-order mark at the start,
/// splits them into lines at line feeds (the last may lack one; a line is one line however long,
/// but of a line that spans pieces no more is kept than the texts shown need) and reads them:
/// header lines while the trimmed line begins with "#", then the column line, then data lines. A
/// data line is "date-time, value", split at its last comma; its time must rise above the last
/// accepted time while that is above 0, and a field longer than kShownTextLength makes it
/// corrupt. Date-times are read as rtl::StrToDateTime reads them under the regional
/// settings in force; values with "." or the regional decimal separator. Any bytes are accepted.
/// Each accepted point goes to the sink as it is read; no point is kept here.
class DataFileReader {
  public:
    using PointSink = std::function<void(const DataPoint&)>;
    explicit DataFileReader(PointSink sink);
    ~DataFileReader();
    DataFileReader(const DataFileReader&) = delete;
    DataFileReader& operator=(const DataFileReader&) = delete;

    void feed(std::string_view bytes);
    /// True once a blank header line has failed the read: further bytes change nothing.
    bool failed() const;
    /// Reads the last line, then gives what was read, without points.
    DataFileContents finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

/// Reads all of @p bytes with a DataFileReader, the points included.
DataFileContents ParseDataFile(std::string_view bytes);

/// How reading a whole file went.
enum class FileRead { Read, CannotOpen, CannotRead };

/// A data file opened for reading, read in pieces of a fixed size.
class DataFileInput {
  public:
    DataFileInput() = default;
    ~DataFileInput();
    DataFileInput(const DataFileInput&) = delete;
    DataFileInput& operator=(const DataFileInput&) = delete;

    /// Opens @p path without waiting: Read, or CannotOpen for anything but a regular file or a
    /// file that cannot be opened for reading, as ReadFileBytes tells them.
    FileRead open(const std::string& path);
    /// The size of the open file in bytes.
    std::size_t size() const { return size_; }
    /// Feeds the whole file to @p reader, stopping early when the reader has failed: Read, or
    /// CannotRead when reading fails. @p first, when given, sees the first piece before the
    /// reader does (to size what the points go into). Closes the file.
    FileRead readInto(DataFileReader& reader,
                      const std::function<void(std::string_view)>& first = nullptr);
    /// Hands the whole file to @p take piece by piece, until it returns false: Read, or
    /// CannotRead when reading fails. Closes the file.
    FileRead readEach(const std::function<bool(std::string_view)>& take);

  private:
    int fd_ = -1;
    std::size_t size_ = 0;
};

/// The number of lines of a file of @p fileBytes bytes whose first bytes are @p start, for sizing
/// what holds its points: exact when @p start is the whole file (at least @p fileBytes long);
/// otherwise the lines of @p start scaled to the file's size, and an eighth more, so that later
/// lines a little shorter than the first still fit, at most @p fileBytes, and 0 when @p start
/// holds no line break.
std::size_t EstimatedLineCount(std::string_view start, std::size_t fileBytes);

/// Gives the memory that the heap holds free back to the system, after a large file has come
/// and gone.
void ReleaseFreeMemory();

/// Reads the whole file at @p path into @p bytes, never waiting for a writer. Anything but a
/// regular file (a folder, a pipe, a device), or a file that cannot be opened for reading, gives
/// CannotOpen; a failure while reading gives CannotRead.
FileRead ReadFileBytes(const std::string& path, std::string& bytes);

/// Parses a value text of a data line: an optional sign, digits with an optional decimal
/// separator ("." or @p regionalSeparator) and an optional exponent. False for anything else,
/// and for values too large for a double.
bool ParseDataValue(std::string_view text, char regionalSeparator, double& value);

/// Date-time texts of the regional settings in force when it was made, written and read as
/// rtl::DateTimeToStr and rtl::StrToDateTime do, with the texts of recent dates and times kept
/// so that a long run of readings costs little per line.
class DateTimeTexts {
  public:
    DateTimeTexts();
    /// Appends rtl::DateTimeToStr(@p value).
    void append(std::string& out, rtl::TDateTime value);
    /// rtl::StrToDateTime(@p text); false where that throws.
    bool parse(std::string_view text, rtl::TDateTime& value);

  private:
    bool parseSlowly(std::string_view text, rtl::TDateTime& value);

    rtl::FormatSettings settings_;
    bool fastParse_ = false;
    std::int64_t textDay_ = 0;
    std::string dayText_;
    bool haveDayText_ = false;
    std::vector<std::string> secondTexts_;
    std::vector<bool> haveSecondText_;
    std::string dateToken_;
    rtl::TDateTime tokenDate_ = 0;
    bool haveDateToken_ = false;
};

/// The text with characters of code 0 to 32 removed from both ends.
std::string_view TrimmedView(std::string_view text);

}  // namespace plotwick
