#include "data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "display_units.h"
#include "regular_file.h"
#include "replace_file.h"

namespace plotwick {
namespace {

constexpr double kOverRange = -1.0;
constexpr std::int64_t kMsPerDay = 86400000;
constexpr int kSecondsPerDay = 86400;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The two fields of a line split at its last comma, each trimmed; without a comma the left
// field is empty and the right one the whole line.
struct Fields {
    std::string_view left;
    std::string_view right;
};

Fields SplitAtLastComma(std::string_view line) {
    const std::size_t comma = line.rfind(',');
    if (comma == std::string_view::npos) return {{}, TrimmedView(line)};
    return {TrimmedView(line.substr(0, comma)), TrimmedView(line.substr(comma + 1))};
}

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void release() { fd_ = -1; }

  private:
    int fd_;
};

// Reads 1 to maxDigits decimal digits at text[i].
bool TakeNumber(std::string_view text, std::size_t& i, int maxDigits, int& value) {
    int digits = 0;
    value = 0;
    while (i < text.size() && IsDigit(text[i])) {
        if (digits == maxDigits) return false;
        value = value * 10 + (text[i++] - '0');
        ++digits;
    }
    return digits > 0;
}

void AppendValueText(std::string& out, double value, std::uint8_t unit) {
    if (value == kOverRange) {
        out.append("OVERRANGE");
        return;
    }
    const DisplayUnitInfo* shown = FindDisplayUnit(unit);
    if (shown == nullptr) {
        out.push_back('?');
        return;
    }
    const int decimals = shown->decimals;
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec == std::errc()) {
        out.append(buffer, result.ptr);
    } else {
        out.append(rtl::FixedText(value, decimals));
    }
}

}  // namespace

DateTimeTexts::DateTimeTexts() : settings_(rtl::formatSettings()) {
    const auto plain = [](char c) { return !rtl::IsBlank(c) && !IsDigit(c); };
    const auto word = [](const std::string& text) { return !text.empty() && !IsDigit(text[0]); };
    fastParse_ = plain(settings_.dateSeparator) && plain(settings_.timeSeparator) &&
                 settings_.dateSeparator != settings_.timeSeparator &&
                 word(settings_.timeAMString) && word(settings_.timePMString);
}

void DateTimeTexts::append(std::string& out, rtl::TDateTime value) {
    // The value split as the run time splits it: rounded to whole milliseconds, the day the
    // truncated quotient, the time of day the absolute remainder.
    const double ms = std::round(value * static_cast<double>(kMsPerDay));
    if (!std::isfinite(ms) || std::fabs(ms) > 1e17) {
        out.append(rtl::DateTimeToStr(value));
        return;
    }
    const auto total = static_cast<std::int64_t>(ms);
    const std::int64_t day = total / kMsPerDay;
    const std::int64_t msOfDay = (total < 0 ? -total : total) % kMsPerDay;
    if (!haveDayText_ || day != textDay_) {
        dayText_ = rtl::DateToStr(static_cast<rtl::TDateTime>(day));
        textDay_ = day;
        haveDayText_ = true;
    }
    out.append(dayText_);
    const auto second = static_cast<std::size_t>(msOfDay / 1000);
    if (second == 0) return;
    if (secondTexts_.empty()) {
        secondTexts_.resize(kSecondsPerDay);
        haveSecondText_.assign(kSecondsPerDay, false);
    }
    if (!haveSecondText_[second]) {
        secondTexts_[second] = rtl::TimeToStr(static_cast<rtl::TDateTime>(second) / kSecondsPerDay);
        haveSecondText_[second] = true;
    }
    out.push_back(' ');
    out.append(secondTexts_[second]);
}

bool DateTimeTexts::parseSlowly(std::string_view text, rtl::TDateTime& value) {
    return rtl::TryStrToDateTime(text, value);
}

bool DateTimeTexts::parse(std::string_view text, rtl::TDateTime& value) {
    // The shape the writer writes: three numbers with the date separator, then optionally blanks,
    // the hour, minutes and seconds with the time separator and an AM/PM designator. The date
    // itself goes through the regional parser once per distinct date text. Anything else is left
    // to the regional parser whole.
    if (!fastParse_ || text.empty() || !IsDigit(text.front())) return parseSlowly(text, value);
    std::size_t i = 0;
    int number = 0;
    for (int part = 0; part < 3; ++part) {
        if (part > 0 && !(i < text.size() && text[i++] == settings_.dateSeparator)) {
            return parseSlowly(text, value);
        }
        if (!TakeNumber(text, i, 4, number)) return parseSlowly(text, value);
    }
    const std::string_view token = text.substr(0, i);
    if (!haveDateToken_ || token != dateToken_) {
        haveDateToken_ = false;
        if (!parseSlowly(token, tokenDate_)) return parseSlowly(text, value);
        dateToken_.assign(token);
        haveDateToken_ = true;
    }
    const rtl::TDateTime date = tokenDate_;
    if (i == text.size()) {
        value = date;
        return true;
    }
    if (!rtl::IsBlank(text[i])) return false;
    while (i < text.size() && rtl::IsBlank(text[i])) ++i;

    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!TakeNumber(text, i, 2, hour)) return parseSlowly(text, value);
    if (!(i < text.size() && text[i++] == settings_.timeSeparator) ||
        !TakeNumber(text, i, 2, minute) ||
        !(i < text.size() && text[i++] == settings_.timeSeparator) ||
        !TakeNumber(text, i, 2, second)) {
        return parseSlowly(text, value);
    }
    while (i < text.size() && rtl::IsBlank(text[i])) ++i;
    if (i < text.size()) {
        const std::string_view marker = text.substr(i);
        const std::string& am = settings_.timeAMString;
        const std::string& pm = settings_.timePMString;
        const bool amFirst = am.size() >= pm.size();
        const std::string& longer = amFirst ? am : pm;
        const std::string& shorter = amFirst ? pm : am;
        bool isPm = false;
        if (rtl::SameText(marker, longer)) {
            isPm = !amFirst;
        } else if (rtl::SameText(marker, shorter)) {
            isPm = amFirst;
        } else {
            return parseSlowly(text, value);
        }
        if (hour > 12) return false;
        if (hour == 12) hour = 0;
        if (isPm) hour += 12;
    }
    if (hour >= 24 || minute >= 60 || second >= 60) return false;
    const rtl::TDateTime time =
        static_cast<rtl::TDateTime>(((hour * 60 + minute) * 60 + second) * 1000) /
        static_cast<rtl::TDateTime>(kMsPerDay);
    value = date >= 0 ? date + time : date - time;
    return true;
}

std::string_view TrimmedView(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && rtl::IsBlank(text[begin])) ++begin;
    while (end > begin && rtl::IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

rtl::AnsiString DataValueText(double value, std::uint8_t unit) {
    rtl::AnsiString text;
    AppendValueText(text, value, unit);
    return text;
}

std::string DataFileText(const DataFileHead& head, std::size_t count, const PointAt& pointAt,
                         std::uint8_t unit) {
    std::string text;
    text.reserve(256 + count * 36);
    // A line break inside a text would start a line of its own: it goes out as a blank.
    const auto line = [&text](std::initializer_list<std::string_view> parts) {
        for (std::string_view part : parts) {
            const std::size_t start = text.size();
            text.append(part);
            std::replace_if(
                text.begin() + static_cast<std::ptrdiff_t>(start), text.end(),
                [](char c) { return c == '\r' || c == '\n'; }, ' ');
        }
        text.append("\r\n");
    };
    line({"# Device: ", head.device});
    line({"# Units: ", head.units});
    line({"# Averaging Time: ", head.averagingTime, " sec"});
    line({"# Title: ", head.title});
    line({"# Notes: ", head.notes});
    line({"# Date Saved: ", head.dateSaved});
    line({head.timeTitle, ", ", head.valueTitle});
    DateTimeTexts dates;
    for (std::size_t i = 0; i < count; ++i) {
        const DataPoint point = pointAt(i);
        dates.append(text, point.x);
        text.append(", ");
        AppendValueText(text, point.y, unit);
        text.append("\r\n");
    }
    return text;
}

bool SaveWholeFile(const std::string& path, std::string_view bytes) {
    if (path.empty()) return false;
    // A link is followed so that the file it names gets the new text.
    const std::string target = os::LinkedFile(path);

    // Only a regular file is replaced; anything else (a pipe or a device would block the window
    // or swallow the bytes) is refused before it is opened.
    struct stat before {};
    const bool existed = ::stat(target.c_str(), &before) == 0;
    if (!existed && errno != ENOENT) return false;
    if (existed && !S_ISREG(before.st_mode)) return false;
    // An existing target must itself be writable: it is opened as the save would open it, without
    // emptying it. A new name is not made before the whole file takes it.
    mode_t mode = os::NewFileMode();
    if (existed) {
        Fd probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (probe.get() < 0 || ::fstat(probe.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return false;
        }
        mode = info.st_mode & 07777;
    }

    switch (os::ReplaceFile(target, bytes, mode)) {
        case os::Replaced::Yes:
            return true;
        case os::Replaced::NoFileBeside:
            // A folder that refuses new files by its permissions: the file there is written in
            // place.
            return existed && os::WriteInPlace(target, bytes);
        case os::Replaced::Failed:
        case os::Replaced::NotLasting:
            break;
    }
    return false;
}

bool WriteDataFile(const std::string& path, const DataFileHead& head, std::size_t count,
                   const PointAt& pointAt, std::uint8_t unit) {
    if (path.empty()) return false;
    std::string text;
    try {
        text = DataFileText(head, count, pointAt, unit);
    } catch (const std::exception&) {
        return false;
    }
    return SaveWholeFile(path, text);
}

bool ParseDataValue(std::string_view text, char regionalSeparator, double& value) {
    // Copied into the C notation from_chars reads: [-] digits [. digits] [e [sign] digits].
    char plain[128];
    std::size_t length = 0;
    std::size_t i = 0;
    const std::size_t end = text.size();
    const auto put = [&](char c) {
        if (length == sizeof plain) return false;
        plain[length++] = c;
        return true;
    };
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-' && !put('-')) return false;
        ++i;
    }
    int mantissaDigits = 0;
    while (i < end && IsDigit(text[i])) {
        if (!put(text[i++])) return false;
        ++mantissaDigits;
    }
    if (i < end && (text[i] == '.' || text[i] == regionalSeparator)) {
        if (!put('.')) return false;
        ++i;
        while (i < end && IsDigit(text[i])) {
            if (!put(text[i++])) return false;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0) return false;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        if (!put('e')) return false;
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-')) {
            if (!put(text[i++])) return false;
        }
        int exponentDigits = 0;
        while (i < end && IsDigit(text[i])) {
            if (!put(text[i++])) return false;
            ++exponentDigits;
        }
        if (exponentDigits == 0) return false;
    }
    if (i != end) return false;
    double parsed = 0;
    const auto result = std::from_chars(plain, plain + length, parsed);
    if (result.ec != std::errc() || result.ptr != plain + length || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

std::string_view ShownText(std::string_view trimmed) {
    return TrimmedView(trimmed.substr(0, kShownTextLength));
}

namespace {

constexpr std::size_t kNone = std::string_view::npos;

std::size_t FirstNonBlank(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!rtl::IsBlank(text[i])) return i;
    }
    return kNone;
}

std::size_t LastNonBlank(std::string_view text) {
    for (std::size_t i = text.size(); i > 0; --i) {
        if (!rtl::IsBlank(text[i - 1])) return i - 1;
    }
    return kNone;
}

// What the reader needs of a line that spans pieces of the file: its first kShownTextLength
// characters after its leading blanks, and as many after the blanks that follow its last comma.
// The rest of the line is only scanned, so a line of any length takes no more memory than that.
// Positions count from the line's first character that is no blank.
class GatheredLine {
  public:
    bool empty() const { return !taken_; }

    void take(std::string_view bytes) {
        if (bytes.empty()) return;
        taken_ = true;
        if (!begun_) {
            const std::size_t first = FirstNonBlank(bytes);
            if (first == kNone) return;
            bytes.remove_prefix(first);
            begun_ = true;
        }
        const std::uint64_t base = length_;
        length_ += bytes.size();
        if (head_.size() < kKept) head_.append(bytes.substr(0, kKept - head_.size()));
        const std::uint64_t endBefore = end_;
        if (const std::size_t last = LastNonBlank(bytes); last != kNone) end_ = base + last + 1;

        std::string_view after = bytes;
        std::uint64_t afterBase = base;
        if (const void* found = ::memrchr(bytes.data(), ',', bytes.size())) {
            const auto at =
                static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
            const std::size_t before = LastNonBlank(bytes.substr(0, at));
            leftEnd_ = before == kNone ? endBefore : base + before + 1;
            comma_ = base + at;
            hasComma_ = true;
            right_.clear();
            rightBegun_ = false;
            after = bytes.substr(at + 1);
            afterBase = base + at + 1;
        }
        if (!hasComma_) return;
        if (!rightBegun_) {
            const std::size_t first = FirstNonBlank(after);
            if (first == kNone) return;
            after.remove_prefix(first);
            rightBegin_ = afterBase + first;
            rightBegun_ = true;
        }
        if (right_.size() < kKept) right_.append(after.substr(0, kKept - right_.size()));
    }

    void clear() {
        head_.clear();
        right_.clear();
        length_ = end_ = comma_ = leftEnd_ = rightBegin_ = 0;
        taken_ = begun_ = hasComma_ = rightBegun_ = false;
    }

    // The line trimmed, cut to the kept length.
    std::string_view trimmed() const { return TrimmedView(head_); }

    // The fields as SplitAtLastComma gives them of the whole line, each cut to the kept length.
    Fields fields() const {
        if (!hasComma_) return {{}, trimmed()};
        const std::string_view head(head_);
        const std::size_t left =
            comma_ < head.size() ? static_cast<std::size_t>(comma_) : head.size();
        return {TrimmedView(head.substr(0, left)), TrimmedView(right_)};
    }

    // True when a field of the whole line is longer than the kept length.
    bool fieldCut() const {
        if (!hasComma_) return end_ > kKept;
        const std::uint64_t right = rightBegun_ ? end_ - rightBegin_ : 0;
        return leftEnd_ > kKept || right > kKept;
    }

  private:
    static constexpr std::size_t kKept = kShownTextLength;

    std::string head_;
    std::string right_;
    std::uint64_t length_ = 0;
    std::uint64_t end_ = 0;         // just after the last character that is no blank
    std::uint64_t comma_ = 0;       // the last comma
    std::uint64_t leftEnd_ = 0;     // just after the last character before it that is no blank
    std::uint64_t rightBegin_ = 0;  // the first character after it that is no blank
    bool taken_ = false;
    bool begun_ = false;
    bool hasComma_ = false;
    bool rightBegun_ = false;
};

// A field too long to be kept is no date-time or value text the writer writes.
bool FieldTooLong(const Fields& fields) {
    return fields.left.size() > kShownTextLength || fields.right.size() > kShownTextLength;
}

}  // namespace

struct DataFileReader::State {
    enum class Zone { Header, Data, Done };

    explicit State(PointSink pointSink) : sink(std::move(pointSink)) {}

    void line(std::string_view text) {
        if (zone == Zone::Data) {
            const Fields fields = SplitAtLastComma(text);
            dataLine(fields, FieldTooLong(fields));
        } else if (zone == Zone::Header) {
            const std::string_view trimmed = TrimmedView(text);
            if (headerLine(trimmed)) {
                // The last header line is the column line of a file that ends with it; its
                // titles are taken before the line's text goes (settleTitles).
                lastHeaderLine = text;
            } else if (zone == Zone::Data) {
                takeTitles(SplitAtLastComma(text));
            }
        }
    }

    void gatheredLine() {
        if (zone == Zone::Data) {
            dataLine(gathered.fields(), gathered.fieldCut());
        } else if (zone == Zone::Header) {
            const bool header = headerLine(gathered.trimmed());
            if (header || zone == Zone::Data) takeTitles(gathered.fields());
        }
        gathered.clear();
    }

    // True for a header line, which is kept; a blank line fails the read, any other line is the
    // column line and ends the header zone.
    bool headerLine(std::string_view trimmed) {
        if (trimmed.empty()) {
            contents.failed = true;
            contents.timeTitle.clear();
            contents.valueTitle.clear();
            lastHeaderLine = {};
            zone = Zone::Done;
            return false;
        }
        contents.hasColumnLine = true;
        if (trimmed.front() != '#') {
            lastHeaderLine = {};
            zone = Zone::Data;
            return false;
        }
        if (contents.header.size() < kHeaderLinesKept) {
            contents.header.emplace_back(ShownText(trimmed));
        }
        return true;
    }

    void takeTitles(const Fields& columns) {
        contents.timeTitle.assign(ShownText(columns.left));
        contents.valueTitle.assign(ShownText(columns.right));
    }

    void settleTitles() {
        if (lastHeaderLine.data() == nullptr) return;
        takeTitles(SplitAtLastComma(lastHeaderLine));
        lastHeaderLine = {};
    }

    void dataLine(const Fields& fields, bool cut) {
        rtl::TDateTime time = 0;
        double value = 0;
        if (cut || fields.left.empty() || !dates.parse(fields.left, time) ||
            !ParseDataValue(fields.right, separator, value) ||
            (previous > 0 && !(time > previous))) {
            ++contents.corruptLines;
            return;
        }
        previous = time;
        sink(DataPoint{time, value});
    }

    // A UTF-8 byte-order mark at the very start, as some editors write, is no part of the first
    // line.
    void skipByteOrderMark(std::string_view& bytes) {
        while (!markDone && !bytes.empty()) {
            if (bytes.front() == kByteOrderMark[markSeen]) {
                bytes.remove_prefix(1);
                markDone = ++markSeen == kByteOrderMark.size();
                continue;
            }
            endByteOrderMark();
        }
    }

    // The bytes taken for a mark that was none begin the first line.
    void endByteOrderMark() {
        if (markDone) return;
        markDone = true;
        gathered.take(kByteOrderMark.substr(0, markSeen));
    }

    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

    PointSink sink;
    Zone zone = Zone::Header;
    DataFileContents contents;
    DateTimeTexts dates;
    const char separator = rtl::formatSettings().decimalSeparator;
    rtl::TDateTime previous = 0;
    std::size_t markSeen = 0;
    bool markDone = false;
    // The start of a line that the last piece did not finish.
    GatheredLine gathered;
    std::string_view lastHeaderLine;
};

DataFileReader::DataFileReader(PointSink sink) : state_(std::make_unique<State>(std::move(sink))) {}

DataFileReader::~DataFileReader() = default;

bool DataFileReader::failed() const {
    return state_->contents.failed;
}

void DataFileReader::feed(std::string_view bytes) {
    State& s = *state_;
    s.skipByteOrderMark(bytes);
    while (!bytes.empty() && s.zone != State::Zone::Done) {
        const void* feed = std::memchr(bytes.data(), '\n', bytes.size());
        if (!feed) {
            s.settleTitles();
            s.gathered.take(bytes);
            return;
        }
        const auto length =
            static_cast<std::size_t>(static_cast<const char*>(feed) - bytes.data()) + 1;
        if (s.gathered.empty()) {
            s.line(bytes.substr(0, length));
        } else {
            s.gathered.take(bytes.substr(0, length));
            s.gatheredLine();
        }
        bytes.remove_prefix(length);
    }
    s.settleTitles();
}

DataFileContents DataFileReader::finish() {
    State& s = *state_;
    s.endByteOrderMark();
    if (s.zone != State::Zone::Done && !s.gathered.empty()) s.gatheredLine();
    s.settleTitles();
    s.zone = State::Zone::Done;
    return std::move(s.contents);
}

DataFileContents ParseDataFile(std::string_view bytes) {
    std::vector<DataPoint> points;
    DataFileReader reader([&points](const DataPoint& point) { points.push_back(point); });
    reader.feed(bytes);
    DataFileContents contents = reader.finish();
    contents.points = std::move(points);
    return contents;
}

DataFileInput::~DataFileInput() {
    if (fd_ >= 0) ::close(fd_);
}

FileRead DataFileInput::open(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    // A pipe without a writer, or a device, would hold the window up: only regular files.
    const os::OpenedFile file = path.empty() ? os::OpenedFile{} : os::OpenRegularToRead(path);
    fd_ = file.fd;
    size_ = fd_ >= 0 && file.info.st_size > 0 ? static_cast<std::size_t>(file.info.st_size) : 0;
    return fd_ < 0 ? FileRead::CannotOpen : FileRead::Read;
}

FileRead DataFileInput::readEach(const std::function<bool(std::string_view)>& take) {
    Fd in(fd_);
    fd_ = -1;
    if (in.get() < 0) return FileRead::CannotRead;
    constexpr std::size_t kPiece = 1 << 20;
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kPiece]);
    if (!buffer) return FileRead::CannotRead;
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.get(), kPiece);
        if (got < 0) {
            if (errno == EINTR) continue;
            return FileRead::CannotRead;
        }
        if (got == 0) break;
        if (!take(std::string_view(buffer.get(), static_cast<std::size_t>(got)))) break;
    }
    return FileRead::Read;
}

FileRead DataFileInput::readInto(DataFileReader& reader,
                                 const std::function<void(std::string_view)>& first) {
    bool firstPiece = true;
    return readEach([&](std::string_view piece) {
        if (firstPiece && first) first(piece);
        firstPiece = false;
        reader.feed(piece);
        return !reader.failed();
    });
}

std::size_t EstimatedLineCount(std::string_view start, std::size_t fileBytes) {
    const auto breaks = static_cast<std::size_t>(std::count(start.begin(), start.end(), '\n'));
    if (start.size() >= fileBytes) return breaks + (!start.empty() && start.back() != '\n');
    if (breaks == 0) return 0;
    const double scaled = static_cast<double>(fileBytes) / static_cast<double>(start.size()) *
                          static_cast<double>(breaks) * 9 / 8;
    return scaled >= static_cast<double>(fileBytes) ? fileBytes : static_cast<std::size_t>(scaled);
}

void ReleaseFreeMemory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

FileRead ReadFileBytes(const std::string& path, std::string& bytes) {
    bytes.clear();
    DataFileInput input;
    if (input.open(path) != FileRead::Read) return FileRead::CannotOpen;
    try {
        bytes.reserve(input.size());
        const FileRead read = input.readEach([&bytes](std::string_view piece) {
            bytes.append(piece);
            return true;
        });
        if (read != FileRead::Read) bytes.clear();
        return read;
    } catch (const std::exception&) {
        bytes.clear();
        return FileRead::CannotRead;
    }
}

}  // namespace plotwick
