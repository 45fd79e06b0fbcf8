#pragma once
/// @file
/// Run-time basics the programs are written against: 8-bit texts in code page 1252, date-time
/// values, regional formats, number texts and the exceptions that input parsing throws.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

/// An 8-bit text holding code page 1252 bytes ("µ" is 0xB5, "±" is 0xB1).
using AnsiString = std::string;

/// Days since 30 December 1899, local time; the fraction is the time of day.
using TDateTime = double;

/// Base of the exceptions that input and file handling throw and event handlers catch.
class Exception : public std::runtime_error {
  public:
    explicit Exception(const AnsiString& message) : std::runtime_error(message) {}
    AnsiString message() const { return what(); }
};

/// A text that is not a valid number or date-time.
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

/// A list position that holds no entry: "List index out of bounds (%d)".
class EListError : public Exception {
  public:
    explicit EListError(int index);
};

/// A list of texts whose element access throws EListError on a bad position.
class StringList {
  public:
    int count() const { return static_cast<int>(items_.size()); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    void add(AnsiString text) { items_.push_back(std::move(text)); }
    const AnsiString& at(int index) const;
    const std::vector<AnsiString>& items() const { return items_; }

  private:
    std::vector<AnsiString> items_;
};

/// The user's regional settings that the programs' texts depend on.
struct FormatSettings {
    char decimalSeparator = '.';
    char dateSeparator = '/';
    char timeSeparator = ':';
    AnsiString shortDateFormat = "M/d/yyyy";     ///< Windows-style pattern: d, dd, M, MM, yy, yyyy
    AnsiString longTimeFormat = "h:mm:ss AMPM";  ///< h, hh, H, HH, m, mm, s, ss, AMPM
    AnsiString timeAMString = "AM";
    AnsiString timePMString = "PM";
};

/// The settings in force: read once from the C library's locale (Windows US English defaults under
/// the "C"/"POSIX" locale) unless a test has replaced them.
const FormatSettings& formatSettings();
/// Replaces the settings in force (tests, and the programs' start-up).
void setFormatSettings(const FormatSettings& settings);
/// Reads the regional settings from the C library's locale of the environment.
FormatSettings formatSettingsFromLocale();

/// printf-style fixed-point text ("%.Nf"): N decimals, rounded, always "." as separator.
AnsiString FixedText(double value, int decimals);
/// printf-style text for any format; numbers always use "." whatever the process locale.
AnsiString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// The general float text: at most 15 significant digits, the regional decimal separator, no
/// trailing zeros (600.0 gives "600", 740.4 gives "740.4").
AnsiString FloatToStr(double value);
/// Parses a float written with the regional decimal separator; throws EConvertError
/// ("'abc' is not a valid floating point value").
double StrToFloat(const AnsiString& text);
/// Parses a decimal integer; throws EConvertError ("'abc' is not a valid integer value").
int StrToInt(const AnsiString& text);
/// Removes leading and trailing characters of code 0 to 32.
AnsiString Trim(const AnsiString& text);
/// True for the characters that Trim removes: codes 0 to 32.
inline bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}
/// True when the texts are equal but for the case of the ASCII letters A to Z.
bool SameText(std::string_view a, std::string_view b);

TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
/// The local date and time now, from the system clock.
TDateTime SystemNow();

/// The date part in the short date format.
AnsiString DateToStr(TDateTime value);
/// The time of day in the long time format.
AnsiString TimeToStr(TDateTime value);
/// The short date, then a blank and the long time unless hour, minute and second are all 0.
AnsiString DateTimeToStr(TDateTime value);
/// Parses the text DateTimeToStr writes: a date alone is midnight, a time alone is day 0.
/// Throws EConvertError ("'x' is not a valid date and time").
TDateTime StrToDateTime(const AnsiString& text);
/// StrToDateTime without the exception: false, and @p value unchanged, where that throws.
bool TryStrToDateTime(std::string_view text, TDateTime& value);

}  // namespace rtl
