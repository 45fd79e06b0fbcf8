/*
 * Runtime helpers for texts, numbers and date-time values, where a date-time is a double holding
 * whole days from a fixed origin plus the time of day as a fraction. stampOf splits such a value
 * into a day and milliseconds, formatPattern prints it from a pattern of letters, and
 * TryStrToDateTime reads one back in the field order of the short date pattern. The regional
 * settings that these and the number texts use are built from the environment's C library locale
 * on first use and cached under a mutex; setFormatSettings replaces them. Format always prints
 * with the C locale's notation.
 */
#include "rtl.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

namespace rtl {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
// Days from 1970-01-01 back to the date-time origin, 1899-12-30.
constexpr std::int64_t kUnixEpochSerial = 25569;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

locale_t cLocale() {
    // Made once and never freed; Format and StrToFloat use it so that '.' is the decimal point
    // whatever locale the process has set.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so February and its leap day end the year; eras of 400 years hold
    // 146097 days each. Trace for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080,
    // and 4 × 146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    // Floor division for negative years, which plain C++ division would truncate toward zero.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // The inverse of daysFromCivil with the same March-based year, so 0 gives 1970-01-01: it
    // shifts the count to start at 0000-03-01, then splits it into 400-year eras, years of the era
    // and days of the year.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool isLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int daysInMonth(int year, int month) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12 here; validDate checks it before it asks for the day count.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

bool validDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month);
}

bool validTime(int hour, int minute, int second, int millisecond) {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           millisecond >= 0 && millisecond < 1000;
}

TDateTime serialOfDate(int year, int month, int day) {
    // Adding kUnixEpochSerial turns a day count from 1970-01-01 into a serial: 1970-01-01 itself
    // gives 0 + 25569 = 25569.
    return static_cast<TDateTime>(
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        kUnixEpochSerial);
}

TDateTime fractionOfTime(int hour, int minute, int second, int millisecond) {
    // Exact milliseconds over the day's length: 12:00:00.000 gives 43200000 / 86400000 = 0.5.
    return static_cast<TDateTime>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) /
           static_cast<TDateTime>(kMsPerDay);
}

// A date-time value split the way the run time does it: the value is rounded to whole
// milliseconds first, the day is the truncated quotient and the time of day is the absolute
// remainder, so a negative value keeps its time of day as a positive fraction.
struct Stamp {
    bool valid = false;
    std::int64_t day = 0;
    std::int64_t msOfDay = 0;
};

Stamp stampOf(TDateTime value) {
    Stamp stamp;
    // Example: −1.25 rounds to −108000000 ms; the truncated quotient gives day −1 and the absolute
    // remainder 21600000 ms, 06:00, so the time of day is not mirrored into the day before.
    const double ms = std::round(value * static_cast<double>(kMsPerDay));
    // Stay well inside the range of 64-bit milliseconds and of the calendar arithmetic.
    if (!std::isfinite(ms) || std::fabs(ms) > 1e17) return stamp;
    const auto total = static_cast<std::int64_t>(ms);
    stamp.valid = true;
    stamp.day = total / kMsPerDay;
    stamp.msOfDay = (total < 0 ? -total : total) % kMsPerDay;
    return stamp;
}

// Writes text into out while replacing the date- and time-pattern letters.
void appendNumber(AnsiString& out, std::int64_t value, int minDigits) {
    // Pads with zeros between the sign and the digits up to minDigits: −5 with 2 gives "-05",
    // while 123 with 2 stays "123".
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value < 0 ? -value : value);
    const int len = static_cast<int>(res.ptr - buf);
    if (value < 0) out.push_back('-');
    for (int i = len; i < minDigits; ++i) out.push_back('0');
    out.append(buf, res.ptr);
}

int countRun(const AnsiString& pattern, size_t pos, char letter) {
    // The run is counted ignoring ASCII case, so "dD" is one run of two.
    int n = 0;
    while (pos + n < pattern.size() && lowerAscii(pattern[pos + n]) == lowerAscii(letter)) ++n;
    return n;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    // An empty prefix never matches, so an empty AM or PM string in the settings is not taken as a
    // match at every position.
    if (prefix.empty() || text.size() < prefix.size()) return false;
    return SameText(text.substr(0, prefix.size()), prefix);
}

bool patternUsesAmPm(const AnsiString& pattern) {
    // One "ampm" anywhere in the pattern, in any case, switches every lower-case h of it to the
    // 12-hour clock.
    for (size_t i = 0; i + 4 <= pattern.size(); ++i) {
        if (startsWithNoCase(std::string_view(pattern).substr(i), "ampm")) return true;
    }
    return false;
}

void formatPattern(AnsiString& out, const AnsiString& pattern, const Stamp& stamp,
                   const FormatSettings& settings) {
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    // The date fields come from the day part and the clock fields from msOfDay, so both follow the
    // split stampOf made.
    civilFromDays(stamp.day - kUnixEpochSerial, year, month, day);
    const auto seconds = stamp.msOfDay / 1000;
    const auto hour = seconds / 3600;
    const auto minute = seconds / 60 % 60;
    const auto second = seconds % 60;
    const bool twelveHour = patternUsesAmPm(pattern);

    size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        // Text in single or double quotes is copied without the quotes; a quote left open runs to
        // the end of the pattern.
        if (c == '\'' || c == '"') {
            const size_t end = pattern.find(c, i + 1);
            const size_t stop = end == AnsiString::npos ? pattern.size() : end;
            out.append(pattern, i + 1, stop - i - 1);
            i = stop == pattern.size() ? stop : stop + 1;
            continue;
        }
        // Checked before the letter switch so that the "m" in "ampm" is not taken as minutes.
        if (startsWithNoCase(std::string_view(pattern).substr(i), "ampm")) {
            out += hour < 12 ? settings.timeAMString : settings.timePMString;
            i += 4;
            continue;
        }
        switch (c) {
            case 'd':
            case 'D': {
                const int n = countRun(pattern, i, 'd');
                appendNumber(out, day, n >= 2 ? 2 : 1);
                i += n;
                continue;
            }
            // Only upper-case M is the month; lower-case m is minutes.
            case 'M': {
                const int n = countRun(pattern, i, 'M');
                appendNumber(out, month, n >= 2 ? 2 : 1);
                i += n;
                continue;
            }
            case 'y':
            case 'Y': {
                const int n = countRun(pattern, i, 'y');
                // One or two y print the year modulo 100 with two digits; three or more print it
                // with at least four digits.
                if (n <= 2)
                    appendNumber(out, year % 100, 2);
                else
                    appendNumber(out, year, 4);
                i += n;
                continue;
            }
            case 'h':
            case 'H': {
                const int n = countRun(pattern, i, c);
                std::int64_t shown = hour;
                // Lower-case h follows the clock of the pattern; upper-case H is always 24-hour.
                if (c == 'h' && twelveHour) {
                    // On the 12-hour clock hour 0 shows as 12 and hour 13 as 1.
                    shown = hour % 12;
                    if (shown == 0) shown = 12;
                }
                appendNumber(out, shown, n >= 2 ? 2 : 1);
                i += n;
                continue;
            }
            case 'm': {
                const int n = countRun(pattern, i, 'm');
                appendNumber(out, minute, n >= 2 ? 2 : 1);
                i += n;
                continue;
            }
            case 's':
            case 'S': {
                const int n = countRun(pattern, i, 's');
                appendNumber(out, second, n >= 2 ? 2 : 1);
                i += n;
                continue;
            }
            // The separator characters in a pattern stand for the settings' own, so "dd/MM/yyyy"
            // prints with dots when dateSeparator is '.'.
            case '/':
                out.push_back(settings.dateSeparator);
                break;
            case ':':
                out.push_back(settings.timeSeparator);
                break;
            default:
                out.push_back(c);
                break;
        }
        ++i;
    }
}

// ---- regional settings from the C library ----

// The locale's texts come in its own character set; keep what code page 1252 can hold.
AnsiString toCp1252(const char* text) {
    // Decodes the text as UTF-8. A two-byte sequence for U+00A0 to U+00FF becomes that byte, where
    // code page 1252 agrees with those code points; every other non-ASCII sequence, and each stray
    // byte, becomes one '?'.
    AnsiString out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const unsigned char c = *p;
        // The two-byte test below reads p[1], which at worst is the terminating NUL; that fails
        // the continuation test, so reading never passes the end.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++p;
        } else if ((c & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
            const unsigned code = ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu);
            out.push_back(code >= 0xA0 && code <= 0xFF ? static_cast<char>(code) : '?');
            p += 2;
        } else {
            out.push_back('?');
            ++p;
            while ((*p & 0xC0) == 0x80) ++p;
        }
    }
    return out;
}

// Turns a strftime pattern into the pattern letters above. Unknown conversions are dropped.
void mapTimePattern(const char* fmt, const char* ampmFmt, AnsiString& out, int depth = 0) {
    // Example: "%d.%m.%Y" gives "dd.MM.yyyy" and "%-I:%M %p" gives "h:mm AMPM". Ordinary
    // characters are copied unchanged, which is how separators reach the result.
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') {
            out.push_back(*p);
            continue;
        }
        ++p;
        bool unpadded = false;
        // Flags are skipped; only '-' and '_', which drop the padding, change the output, to the
        // one-letter forms. The E and O modifiers after them are skipped too, so the plain
        // conversion is used.
        while (*p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#') {
            unpadded = unpadded || *p == '-' || *p == '_';
            ++p;
        }
        while (*p == 'E' || *p == 'O') ++p;
        switch (*p) {
            // A '%' at the very end: returning here keeps the loop's ++p from stepping past the
            // terminator.
            case '\0':
                return;
            case 'd':
                out += unpadded ? "d" : "dd";
                break;
            case 'e':
                out += "d";
                break;
            case 'm':
                out += unpadded ? "M" : "MM";
                break;
            case 'y':
                out += "yy";
                break;
            case 'Y':
            case 'C':
                out += "yyyy";
                break;
            case 'D':
                out += "MM/dd/yy";
                break;
            case 'F':
                out += "yyyy-MM-dd";
                break;
            case 'H':
                out += unpadded ? "H" : "HH";
                break;
            case 'k':
                out += "H";
                break;
            case 'I':
                out += unpadded ? "h" : "hh";
                break;
            case 'l':
                out += "h";
                break;
            case 'M':
                out += "mm";
                break;
            case 'S':
                out += "ss";
                break;
            case 'p':
            case 'P':
                out += "AMPM";
                break;
            case 'T':
                out += "HH:mm:ss";
                break;
            case 'R':
                out += "HH:mm";
                break;
            case 'r':
                // %r expands to the locale's own 12-hour pattern, but only one level deep, so a
                // 12-hour pattern that itself holds %r cannot recurse without end; otherwise a
                // fixed 12-hour form is used.
                if (depth == 0 && ampmFmt && *ampmFmt)
                    mapTimePattern(ampmFmt, nullptr, out, depth + 1);
                else
                    out += "hh:mm:ss AMPM";
                break;
            case 'n':
            case 't':
                out.push_back(' ');
                break;
            case '%':
                out.push_back('%');
                break;
            default:
                break;
        }
    }
}

// The first character between pattern fields that is not a letter or blank.
char firstSeparator(const AnsiString& pattern, char fallback) {
    // For "dd.MM.yyyy" this is '.'; a pattern of letters and blanks only gives the fallback.
    for (char c : pattern) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !IsBlank(c)) return c;
    }
    return fallback;
}

bool isCLocaleName(const char* name) {
    // An unset or empty name counts as the C locale, as do "POSIX", "C.UTF-8" and other "C."
    // names.
    return name == nullptr || *name == '\0' || std::strcmp(name, "C") == 0 ||
           std::strcmp(name, "POSIX") == 0 || std::strncmp(name, "C.", 2) == 0;
}

// The locale name the environment gives a category, as setlocale(category, "") would take it.
const char* environmentLocaleName(const char* categoryVariable) {
    // Same precedence as the C library: LC_ALL overrides the category's variable, which overrides
    // LANG; empty values are skipped.
    for (const char* variable : {"LC_ALL", categoryVariable, "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return nullptr;
}

std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Stays empty until formatSettings first needs it; the mutex above guards both filling and
// replacing it.
std::optional<FormatSettings>& settingsStore() {
    static std::optional<FormatSettings> store;
    return store;
}

// ---- parsing helpers ----

struct Cursor {
    // Reads forward over [p, end) without needing a NUL, so a string_view can be parsed in place.
    const char* p;
    const char* end;

    bool atEnd() const { return p >= end; }
    void skipBlanks() {
        while (p < end && IsBlank(*p)) ++p;
    }
    bool take(char c) {
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    // Reads 1 to maxDigits decimal digits.
    bool number(int& value, int& digits, int maxDigits) {
        // A digit beyond maxDigits fails at once instead of ending the number, so "12345" read
        // with 4 is an error rather than 1234 followed by 5.
        value = 0;
        digits = 0;
        while (p < end && isDigit(*p)) {
            if (digits == maxDigits) return false;
            value = value * 10 + (*p - '0');
            ++digits;
            ++p;
        }
        return digits > 0;
    }
    bool takeNoCase(std::string_view word) {
        if (startsWithNoCase(std::string_view(p, static_cast<size_t>(end - p)), word)) {
            p += word.size();
            return true;
        }
        return false;
    }
};

[[noreturn]] void throwDateTime(const AnsiString& text) {
    throw EConvertError("'" + text + "' is not a valid date and time");
}

enum class DateOrder { MDY, DMY, YMD };

// Only the position of the first year, month and day letter counts: "yyyy-MM-dd" gives YMD,
// "dd.MM.yyyy" gives DMY, "M/d/yyyy" gives MDY. Without a leading year, a pattern lacking the
// month or the day falls back to MDY.
DateOrder dateOrderOf(const AnsiString& pattern) {
    const size_t y = pattern.find_first_of("yY");
    const size_t m = pattern.find('M');
    const size_t d = pattern.find_first_of("dD");
    if (y != AnsiString::npos && (m == AnsiString::npos || y < m) &&
        (d == AnsiString::npos || y < d))
        return DateOrder::YMD;
    if (d != AnsiString::npos && m != AnsiString::npos && d < m) return DateOrder::DMY;
    return DateOrder::MDY;
}

int currentYear() {
    // Taken once per process from local time and kept, so the pivot for two-digit years and the
    // year of two-number dates do not change while the process runs.
    static const int year = [] {
        const time_t now = time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        return local.tm_year + 1900;
    }();
    return year;
}

// Two-digit years fall in the 100 years that end 50 years after the current one.
int expandTwoDigitYear(int year) {
    // Example with a pivot of 1980: 85 gives 1985; 20 gives 1920, which lies below the pivot and
    // so becomes 2020.
    const int pivot = currentYear() - 50;
    int full = year + pivot / 100 * 100;
    if (full < pivot) full += 100;
    return full;
}

bool parseMarker(Cursor& c, const FormatSettings& s, bool& pm) {
    // Try the longer designator first in case one begins with the other.
    const AnsiString& first =
        s.timeAMString.size() >= s.timePMString.size() ? s.timeAMString : s.timePMString;
    const AnsiString& second = &first == &s.timeAMString ? s.timePMString : s.timeAMString;
    for (const AnsiString* word : {&first, &second}) {
        if (c.takeNoCase(*word)) {
            pm = word == &s.timePMString;
            return true;
        }
    }
    // When neither settings string matches, the English forms are accepted; "AM" and "PM" are
    // tried before "A" and "P" so that "AM" is not read as "A" followed by a stray "M".
    for (std::string_view word : {"AM", "PM", "A", "P"}) {
        if (c.takeNoCase(word)) {
            pm = lowerAscii(word[0]) == 'p';
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- exceptions and lists ----

EListError::EListError(int index) : Exception(Format("List index out of bounds (%d)", index)) {}

const AnsiString& StringList::at(int index) const {
    if (index < 0 || index >= count()) throw EListError(index);
    return items_[static_cast<size_t>(index)];
}

// ---- regional settings ----

FormatSettings formatSettingsFromLocale() {
    // newlocale with "" builds a locale from the environment's LC_* and LANG variables without
    // touching the process locale; when that fails, the FormatSettings defaults stay.
    FormatSettings settings;
    const locale_t env = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (env == static_cast<locale_t>(nullptr)) return settings;

    const char* radix = nl_langinfo_l(RADIXCHAR, env);
    // Only a single non-blank byte can serve as decimalSeparator; a multi-byte radix keeps the
    // default.
    if (radix && radix[0] != '\0' && radix[1] == '\0' && !IsBlank(radix[0]))
        settings.decimalSeparator = radix[0];

    // Patterns are read only when the environment names a locale other than C for LC_TIME, so the
    // C locale keeps the default patterns and designators.
    if (!isCLocaleName(environmentLocaleName("LC_TIME"))) {
        AnsiString datePattern;
        mapTimePattern(nl_langinfo_l(D_FMT, env), nullptr, datePattern);
        AnsiString timePattern;
        mapTimePattern(nl_langinfo_l(T_FMT, env), nl_langinfo_l(T_FMT_AMPM, env), timePattern);
        // Patterns with characters that code page 1252 cannot hold (Korean, Chinese...)
        // would neither show nor read back; such locales get the numeric forms instead.
        datePattern = toCp1252(datePattern.c_str());
        timePattern = toCp1252(timePattern.c_str());
        if (datePattern.find('?') != AnsiString::npos) datePattern = "yyyy-MM-dd";
        if (timePattern.find('?') != AnsiString::npos) timePattern = "HH:mm:ss";
        // A mapped pattern without a month, or below without an hour, is not used, so such a
        // locale keeps the default pattern and separator.
        if (datePattern.find('M') != AnsiString::npos) {
            settings.shortDateFormat = datePattern;
            settings.dateSeparator = firstSeparator(settings.shortDateFormat, '/');
        }
        if (timePattern.find_first_of("hH") != AnsiString::npos) {
            settings.longTimeFormat = timePattern;
            settings.timeSeparator = firstSeparator(settings.longTimeFormat, ':');
        }
        const AnsiString am = toCp1252(nl_langinfo_l(AM_STR, env));
        const AnsiString pm = toCp1252(nl_langinfo_l(PM_STR, env));
        const bool representable =
            am.find('?') == AnsiString::npos && pm.find('?') == AnsiString::npos;
        // Both designators are replaced together or not at all, so AM and PM never come from
        // different sources.
        if (!am.empty() && !pm.empty() && representable) {
            settings.timeAMString = am;
            settings.timePMString = pm;
        }
    }
    // The strings from nl_langinfo_l belong to env, so everything needed from them has been copied
    // above before it is freed.
    freelocale(env);
    return settings;
}

const FormatSettings& formatSettings() {
    // The settings are built by the first call from any thread; the reference returned points into
    // the cache.
    std::lock_guard lock(settingsMutex());
    auto& store = settingsStore();
    if (!store) store = formatSettingsFromLocale();
    return *store;
}

void setFormatSettings(const FormatSettings& settings) {
    std::lock_guard lock(settingsMutex());
    settingsStore() = settings;
}

// ---- number texts ----

AnsiString FixedText(double value, int decimals) {
    // The count is clamped to 0..340; the buffer holds up to 309 integer digits, sign and point
    // plus 340 decimals. Example: FixedText(2.5, 3) gives "2.500".
    if (decimals < 0) decimals = 0;
    if (decimals > 340) decimals = 340;
    // The largest double has 309 integer digits.
    char buf[330 + 340];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return AnsiString(buf, res.ptr);
}

AnsiString Format(const char* format, ...) {
    // The C locale is set for this thread only, around the call, so %f always uses '.' whatever
    // the process locale.
    const locale_t previous = uselocale(cLocale());
    va_list args;
    va_start(args, format);
    // vsnprintf consumes args, so a copy is kept for the second pass when the text does not fit in
    // 256 bytes.
    va_list again;
    va_copy(again, args);
    char small[256];
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    AnsiString result;
    if (needed >= 0 && static_cast<size_t>(needed) < sizeof small) {
        result.assign(small, static_cast<size_t>(needed));
    } else if (needed >= 0) {
        // std::string keeps room for a terminator after size(), so vsnprintf can write needed
        // characters plus NUL here. A negative result from vsnprintf leaves the text empty.
        result.resize(static_cast<size_t>(needed));
        std::vsnprintf(result.data(), result.size() + 1, format, again);
    }
    va_end(again);
    uselocale(previous);
    return result;
}

// General format with 15 significant digits: positional while the decimal exponent (the value
// written as d.ddd times ten to it) lies in -5 < exponent < 15, otherwise "1.5E-7" style with
// the exponent's sign only when negative.
AnsiString FloatToStr(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";

    char buf[40];
    // Scientific form with 14 decimals holds 15 significant digits, e.g. 0.1 gives
    // "1.00000000000000e-01"; its digits and exponent are taken apart below.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
    const size_t ePos = text.find('e');
    int exponent = 0;
    // from_chars does not accept a '+' sign, so it is skipped.
    std::from_chars(text.data() + ePos + 1 + (text[ePos + 1] == '+'), text.data() + text.size(),
                    exponent);
    const bool negative = text[0] == '-';
    // Only the mantissa's digits are kept, then trailing zeros are dropped: 0.1 leaves "1" with
    // exponent −1.
    std::string digits;
    for (char c : text.substr(0, ePos)) {
        if (isDigit(c)) digits.push_back(c);
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    const char sep = formatSettings().decimalSeparator;
    AnsiString out;
    if (negative) out.push_back('-');
    // Exponents −4 to 14 are positional: "1" with −1 gives "0.1", "15" with −4 gives "0.00015",
    // "12345" with 2 gives "123.45", and "1" with 14 gives 1 followed by 14 zeros.
    if (exponent >= -5 + 1 && exponent < 15) {
        if (exponent < 0) {
            out += '0';
            out += sep;
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const auto intDigits = static_cast<size_t>(exponent) + 1;
            if (digits.size() <= intDigits) {
                out += digits;
                out.append(intDigits - digits.size(), '0');
            } else {
                out.append(digits, 0, intDigits);
                out += sep;
                out.append(digits, intDigits, AnsiString::npos);
            }
        }
    } else {
        // Otherwise one digit goes before the separator: "15" with −7 gives "1.5E-7" and "1" with
        // 20 gives "1E20".
        out += digits[0];
        if (digits.size() > 1) {
            out += sep;
            out.append(digits, 1, AnsiString::npos);
        }
        out += 'E';
        appendNumber(out, exponent, 1);
    }
    return out;
}

double StrToFloat(const AnsiString& text) {
    const auto fail = [&text]() -> double {
        throw EConvertError("'" + text + "' is not a valid floating point value");
    };
    // Only the settings' decimal separator is accepted, so under ',' the text "1.5" fails.
    const char sep = formatSettings().decimalSeparator;
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;

    // Copy into the C notation that from_chars reads, checking the grammar on the way:
    // [sign] digits [sep digits] [(e|E) [sign] digits], with at least one mantissa digit.
    std::string plain;
    plain.reserve(end - begin);
    size_t i = begin;
    bool negative = false;
    // The sign is kept aside and applied at the end, because from_chars for floating point would
    // not take '+'.
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int mantissaDigits = 0;
    while (i < end && isDigit(text[i])) {
        plain.push_back(text[i++]);
        ++mantissaDigits;
    }
    // With ',' as separator, "5", "5," and ",5" are all mantissas; each needs at least one digit
    // somewhere.
    if (i < end && text[i] == sep) {
        plain.push_back('.');
        ++i;
        while (i < end && isDigit(text[i])) {
            plain.push_back(text[i++]);
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0) return fail();
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        plain.push_back('e');
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-')) plain.push_back(text[i++]);
        int exponentDigits = 0;
        while (i < end && isDigit(text[i])) {
            plain.push_back(text[i++]);
            ++exponentDigits;
        }
        if (exponentDigits == 0) return fail();
    }
    if (i != end) return fail();

    double value = 0;
    const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (res.ptr != plain.data() + plain.size()) return fail();
    // Example: "1e400" makes strtod_l return infinity, which fails, while "1e-400" gives a value
    // at or near zero, which is kept.
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone then; strtod tells overflow from underflow.
        value = strtod_l(plain.c_str(), nullptr, cLocale());
        if (std::isinf(value)) return fail();
    }
    return negative ? -value : value;
}

int StrToInt(const AnsiString& text) {
    const auto fail = [&text]() -> int {
        throw EConvertError("'" + text + "' is not a valid integer value");
    };
    size_t i = 0;
    size_t end = text.size();
    while (i < end && IsBlank(text[i])) ++i;
    while (end > i && IsBlank(text[end - 1])) --end;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Hex is written "$FF" or "0xFF" after any sign: "-$10" gives −16.
    int base = 10;
    if (i < end && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < end && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // from_chars would accept a '-' of its own, so a sign after the prefix, as in "$-5", is
    // refused here.
    if (i >= end || text[i] == '+' || text[i] == '-') return fail();
    std::int64_t value = 0;
    // Parsed as 64-bit, so values just outside int reach the range checks below.
    const auto res = std::from_chars(text.data() + i, text.data() + end, value, base);
    if (res.ec != std::errc() || res.ptr != text.data() + end) return fail();
    if (negative) value = -value;
    // Hex up to 32 bits wraps as unsigned: "$FFFFFFFF" gives −1 and "$80000000" gives −2147483648,
    // while "-$FFFFFFFF" stays out of range and fails.
    if (base == 16 && !negative && value > std::numeric_limits<int>::max() &&
        value <= std::numeric_limits<std::uint32_t>::max())
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return fail();
    return static_cast<int>(value);
}

AnsiString Trim(const AnsiString& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Only ASCII letters fold; bytes above 0x7F must match exactly.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

// ---- date-time values ----

TDateTime EncodeDate(int year, int month, int day) {
    // Years 1 to 9999 only, and February 29 only in leap years.
    if (!validDate(year, month, day)) throw EConvertError("Invalid argument to date encode");
    return serialOfDate(year, month, day);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    if (!validTime(hour, minute, second, millisecond))
        throw EConvertError("Invalid argument to time encode");
    return fractionOfTime(hour, minute, second, millisecond);
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    const Stamp stamp = stampOf(value);
    // The outputs are zeroed first, so an invalid value, or one outside years 1 to 9999, gives 0,
    // 0, 0.
    year = month = day = 0;
    if (!stamp.valid) return;
    std::int64_t y = 0;
    unsigned m = 0;
    unsigned d = 0;
    civilFromDays(stamp.day - kUnixEpochSerial, y, m, d);
    if (y < 1 || y > 9999) return;
    year = static_cast<int>(y);
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
    const Stamp stamp = stampOf(value);
    // An invalid value decodes as midnight.
    const auto ms = stamp.valid ? stamp.msOfDay : 0;
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    millisecond = static_cast<int>(ms % 1000);
}

TDateTime SystemNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // Built from local-time fields, so the value is local wall-clock time.
    const TDateTime date = serialOfDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // A leap second reads as the last second of its minute.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return date + fractionOfTime(local.tm_hour, local.tm_min, second,
                                 static_cast<int>(now.tv_nsec / 1000000));
}

AnsiString DateToStr(TDateTime value) {
    const FormatSettings& settings = formatSettings();
    const Stamp stamp = stampOf(value);
    AnsiString out;
    if (stamp.valid) formatPattern(out, settings.shortDateFormat, stamp, settings);
    return out;
}

AnsiString TimeToStr(TDateTime value) {
    const FormatSettings& settings = formatSettings();
    const Stamp stamp = stampOf(value);
    AnsiString out;
    if (stamp.valid) formatPattern(out, settings.longTimeFormat, stamp, settings);
    return out;
}

AnsiString DateTimeToStr(TDateTime value) {
    const FormatSettings& settings = formatSettings();
    const Stamp stamp = stampOf(value);
    AnsiString out;
    if (!stamp.valid) return out;
    formatPattern(out, settings.shortDateFormat, stamp, settings);
    // The time is left out when the whole seconds of the day are zero, so midnight, or less than a
    // second after it, prints the date alone.
    if (stamp.msOfDay / 1000 != 0) {
        out.push_back(' ');
        formatPattern(out, settings.longTimeFormat, stamp, settings);
    }
    return out;
}

// Reads an optional date in the field order of shortDateFormat, then a time, with an AM/PM marker
// allowed before or after the time. With '/' and ':' and an MDY pattern, "3/4/27" is a date alone,
// "14:05" a time alone, "3 PM" a time, and "3/4/27 9:30:15 am" both.
bool TryStrToDateTime(std::string_view text, TDateTime& value) {
    const FormatSettings& s = formatSettings();
    Cursor c{text.data(), text.data() + text.size()};
    c.skipBlanks();

    bool haveDate = false;
    TDateTime date = 0;
    bool pm = false;
    // A marker first means no date: the first number is then the hour.
    bool haveMarker = parseMarker(c, s, pm);
    if (haveMarker) c.skipBlanks();

    int first = 0;
    int firstDigits = 0;
    // Up to four digits, since under a YMD pattern the first number may be a year.
    if (!c.number(first, firstDigits, 4)) return false;

    int hour = -1;
    if (!haveMarker && c.take(s.dateSeparator)) {
        int second = 0;
        int secondDigits = 0;
        if (!c.number(second, secondDigits, 4)) return false;
        int third = 0;
        int thirdDigits = 0;
        bool haveThird = false;
        if (c.take(s.dateSeparator)) {
            if (!c.number(third, thirdDigits, 4)) return false;
            haveThird = true;
        }
        int year = 0;
        int month = 0;
        int day = 0;
        int yearDigits = 0;
        const DateOrder order = dateOrderOf(s.shortDateFormat);
        if (!haveThird) {
            // Two numbers: month and day in the pattern's order, of the current year.
            year = currentYear();
            // Four marks the year as full so it is not expanded below.
            yearDigits = 4;
            if (order == DateOrder::DMY) {
                day = first;
                month = second;
            } else {
                month = first;
                day = second;
            }
        } else if (order == DateOrder::YMD) {
            year = first;
            yearDigits = firstDigits;
            month = second;
            day = third;
        } else {
            year = third;
            yearDigits = thirdDigits;
            month = order == DateOrder::DMY ? second : first;
            day = order == DateOrder::DMY ? first : second;
        }
        if (yearDigits <= 2) year = expandTwoDigitYear(year);
        if (!validDate(year, month, day)) return false;
        date = serialOfDate(year, month, day);
        haveDate = true;

        const char* beforeBlanks = c.p;
        c.skipBlanks();
        if (c.atEnd()) {
            value = date;
            return true;
        }
        // Date and time must be parted by at least one blank, so a time stuck to the year is
        // refused.
        if (c.p == beforeBlanks) return false;
        haveMarker = parseMarker(c, s, pm);
        if (haveMarker) c.skipBlanks();
        if (!c.number(hour, firstDigits, 2)) return false;
    } else {
        // Without a date separator the first number is the hour, which may have at most two
        // digits.
        if (firstDigits > 2) return false;
        hour = first;
    }

    int minute = 0;
    int second = 0;
    int digits = 0;
    bool haveMinutes = false;
    if (c.take(s.timeSeparator)) {
        if (!c.number(minute, digits, 2)) return false;
        haveMinutes = true;
        // Seconds may be left out after the minutes, but a separator with no digits after it
        // fails.
        if (c.take(s.timeSeparator) && !c.number(second, digits, 2)) return false;
    }
    c.skipBlanks();
    if (!haveMarker && !c.atEnd()) {
        haveMarker = parseMarker(c, s, pm);
        if (!haveMarker) return false;
        c.skipBlanks();
    }
    // A bare number is refused: a time needs minutes or a marker, so "14" fails while "2 PM" gives
    // 14:00.
    if (!c.atEnd() || (!haveMinutes && !haveMarker)) return false;
    if (haveMarker) {
        if (hour > 12) return false;
        // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13; an hour above 12 with a marker
        // fails.
        if (hour == 12) hour = 0;
        if (pm) hour += 12;
    }
    if (!validTime(hour, minute, second, 0)) return false;

    const TDateTime time = fractionOfTime(hour, minute, second, 0);
    // For a negative date the time is subtracted, matching stampOf's split: day −1 with 06:00
    // gives −1.25, which decodes back to day −1 at 06:00.
    value = !haveDate ? time : date >= 0 ? date + time : date - time;
    return true;
}

TDateTime StrToDateTime(const AnsiString& text) {
    TDateTime value = 0;
    if (!TryStrToDateTime(text, value)) throwDateTime(text);
    return value;
}

}  // namespace rtl
