/*
 * Reads and writes registry export text. Parse detects a UTF-16LE or UTF-8 byte-order mark and
 * decodes strictly to code points. The Parser splits the lines, checks the header and feeds
 * section and value lines into Sections, which merges repeats and deletions by case-folded name.
 * Format writes the sections back with CRLF line ends, picking a dword, quoted or hex form for
 * each value, and re-encodes the text as it was read. The Cp1252 helpers convert between code page
 * 1252 text and UTF-8 or UTF-16LE value data.
 */
#include "regfile.h"

#include <array>
#include <cstdio>
#include <unordered_map>

#include "rtl.h"

namespace registry::regfile {
namespace {

constexpr std::u32string_view kHeader = U"Windows Registry Editor Version 5.00";

// Code points of the bytes 0x80..0x9F of code page 1252. The five bytes the code page leaves
// undefined map to the control characters of the same number, as the platform's conversion does.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up equal their code points, so only the 0x80..0x9F row needs the
// table.
char32_t FromCp1252(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
    return byte;
}

// Reverses FromCp1252 by searching the table; U+00E9 gives byte 0xE9, while U+4E00, which has no
// byte in the code page, gives '?'.
char ToCp1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == cp) return static_cast<char>(0x80 + i);
    }
    return '?';
}

bool IsSurrogate(char32_t cp) {
    return cp >= 0xD800 && cp <= 0xDFFF;
}

// Writes one code point as one to four bytes chosen by its range; U+00E9 gives C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Each unit is written low byte first, and code points above U+FFFF become a surrogate pair:
// U+1F600 gives D83D DE00, written as 3D D8 00 DE.
void AppendUtf16(std::vector<uint8_t>& out, char32_t cp) {
    auto unit = [&out](char32_t u) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    };
    if (cp < 0x10000) {
        unit(cp);
    } else {
        cp -= 0x10000;
        unit(0xD800 + (cp >> 10));
        unit(0xDC00 + (cp & 0x3FF));
    }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<std::u32string> DecodeUtf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int extra = 0;
        char32_t cp = 0;
        // min is the smallest code point that needs this many bytes, so an overlong form fails the
        // check below; C0 80 decodes to 0, which is below 0x80.
        char32_t min = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F, min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, min = 0x10000;
        } else {
            // A continuation byte 10xxxxxx, or a lead of F8 or above, cannot start a sequence.
            return std::nullopt;
        }
        // Subtracting rather than adding cannot overflow, and i < size keeps size - i - 1 from
        // going negative.
        if (bytes.size() - i - 1 < static_cast<size_t>(extra)) return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || IsSurrogate(cp)) return std::nullopt;
        out += cp;
        i += extra + 1;
    }
    return out;
}

// Reads UTF-16LE code units into code points; a lone surrogate gives nullopt.
std::optional<std::u32string> DecodeUtf16Le(const uint8_t* data, size_t units) {
    std::u32string out;
    out.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        char32_t u = data[2 * i] | (data[2 * i + 1] << 8);
        // A high surrogate joins the next unit only when that unit is a low surrogate; otherwise
        // it falls through and the surrogate check rejects it.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t low = data[2 * i + 2] | (data[2 * i + 3] << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                out += 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                ++i;
                continue;
            }
        }
        if (IsSurrogate(u)) return std::nullopt;
        out += u;
    }
    return out;
}

std::string ToUtf8(std::u32string_view text) {
    std::string out;
    for (char32_t cp : text) AppendUtf8(out, cp);
    return out;
}

bool IsSpace(char32_t c) {
    return c == U' ' || c == U'\t';
}

std::u32string_view TrimLeft(std::u32string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    return s;
}

// Unlike TrimLeft, this also drops trailing carriage returns.
std::u32string_view TrimRight(std::u32string_view s) {
    while (!s.empty() && (IsSpace(s.back()) || s.back() == U'\r')) s.remove_suffix(1);
    return s;
}

int HexDigit(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
}

// Up to eight hex digits, the whole of the text.
std::optional<uint32_t> ParseHexNumber(std::u32string_view s) {
    // At most eight digits keeps the value within 32 bits, so no shift below loses a digit.
    if (s.empty() || s.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (char32_t c : s) {
        const int digit = HexDigit(c);
        if (digit < 0) return std::nullopt;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return value;
}

// Only s is folded, so prefix must be lower case, as it is at each call here.
bool StartsWithNoCase(std::u32string_view s, std::u32string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char32_t c = s[i];
        if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
        if (c != prefix[i]) return false;
    }
    return true;
}

// A quoted text at the start of s with \\ and \" escaped; other backslashes stand for
// themselves. Leaves s after the closing quote.
std::optional<std::u32string> ParseQuoted(std::u32string_view& s) {
    if (s.empty() || s.front() != U'"') return std::nullopt;
    std::u32string out;
    size_t i = 1;
    while (i < s.size()) {
        const char32_t c = s[i];
        if (c == U'"') {
            s.remove_prefix(i + 1);
            return out;
        }
        if (c == U'\\' && i + 1 < s.size() && (s[i + 1] == U'\\' || s[i + 1] == U'"')) {
            out += s[i + 1];
            i += 2;
            continue;
        }
        out += c;
        ++i;
    }
    // Without a closing quote on the line, the text is malformed.
    return std::nullopt;
}

// Comma-separated bytes of one or two hex digits; a trailing comma is allowed.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::u32string_view s) {
    std::vector<uint8_t> out;
    s = TrimRight(TrimLeft(s));
    while (!s.empty()) {
        const size_t comma = s.find(U',');
        const std::u32string_view token = TrimRight(TrimLeft(s.substr(0, comma)));
        if (token.empty() || token.size() > 2) return std::nullopt;
        const auto value = ParseHexNumber(token);
        if (!value) return std::nullopt;
        out.push_back(static_cast<uint8_t>(*value));
        // A comma at the very end leaves s empty after TrimLeft, which ends the loop, while ",,"
        // gives an empty token and is refused above.
        if (comma == std::u32string_view::npos) break;
        s = TrimLeft(s.substr(comma + 1));
    }
    return out;
}

// Names as the platform compares them: ASCII letters in one case.
std::string FoldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

// The sections and values read so far, found by name at the same cost however many there are.
// Removed ones stay in place, marked, until the file is complete.
class Sections {
  public:
    // The section of that path, made at the end when there is none.
    std::size_t open(const std::string& path) {
        // try_emplace maps the folded name only when it is new, pointing it at the slot about to
        // be pushed; later spellings differing in case reuse that entry and its first spelling.
        const auto [at, made] = sectionAt_.try_emplace(FoldedName(path), sections_.size());
        if (made) sections_.push_back({Section{path, {}}, {}, {}});
        return at->second;
    }
    void removeSection(const std::string& path) {
        const auto at = sectionAt_.find(FoldedName(path));
        if (at == sectionAt_.end()) return;
        // The entry stays in sections_ so the indices already handed out stay valid; only its name
        // is unmapped, so a later open of the path starts a fresh entry at the end.
        sections_[at->second].removed = true;
        sectionAt_.erase(at);
    }
    void setValue(std::size_t section, Value value) {
        Entry& entry = sections_[section];
        const auto [at, made] =
            entry.valueAt.try_emplace(FoldedName(value.name), entry.section.values.size());
        if (made) {
            entry.section.values.push_back(std::move(value));
            entry.removedValues.push_back(false);
        } else {
            // A repeated value name replaces the earlier value in place, keeping its first
            // position.
            entry.section.values[at->second] = std::move(value);
        }
    }
    void removeValue(std::size_t section, std::string_view name) {
        Entry& entry = sections_[section];
        const auto at = entry.valueAt.find(FoldedName(name));
        if (at == entry.valueAt.end()) return;
        // Marking rather than erasing keeps valueAt's indices for the other values correct; a
        // later setValue of this name appends a new value at the end.
        entry.removedValues[at->second] = true;
        entry.valueAt.erase(at);
    }
    // The sections left, in the order they were first named, each with its values left.
    std::vector<Section> take() {
        std::vector<Section> kept;
        for (Entry& entry : sections_) {
            if (entry.removed) continue;
            std::vector<Value>& values = entry.section.values;
            // Compacts the values left toward the front in their order: A, B, C with B removed end
            // as A, C.
            std::size_t next = 0;
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (entry.removedValues[i]) continue;
                if (next != i) values[next] = std::move(values[i]);
                ++next;
            }
            values.resize(next);
            kept.push_back(std::move(entry.section));
        }
        return kept;
    }

  private:
    // removedValues runs parallel to section.values, one flag per slot.
    struct Entry {
        Section section;
        std::unordered_map<std::string, std::size_t> valueAt;
        std::vector<bool> removedValues;
        bool removed = false;
    };
    std::vector<Entry> sections_;
    std::unordered_map<std::string, std::size_t> sectionAt_;
};

class Parser {
  public:
    // Splits on LF and drops one CR before it, so CRLF and LF text split alike. Text ending in a
    // newline gives a final empty line, and empty text gives one empty line. The views point into
    // text, which must outlive Run.
    explicit Parser(std::u32string_view text) {
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find(U'\n', start);
            if (end == std::u32string_view::npos) end = text.size();
            std::u32string_view line = text.substr(start, end - start);
            if (!line.empty() && line.back() == U'\r') line.remove_suffix(1);
            lines_.push_back(line);
            start = end + 1;
        }
    }

    std::optional<File> Run(Encoding encoding) {
        File file;
        file.encoding = encoding;
        // Only trailing blanks are forgiven: a leading blank or a change of case in the header
        // fails the parse.
        if (lines_.empty() || TrimRight(lines_[0]) != kHeader) return std::nullopt;
        Sections sections;
        constexpr std::size_t kNoSection = static_cast<std::size_t>(-1);
        std::size_t current = kNoSection;
        for (next_ = 1; next_ < lines_.size(); ++next_) {
            const std::u32string_view line = TrimRight(TrimLeft(lines_[next_]));
            // Blank lines and lines starting with ';' are skipped as comments.
            if (line.empty() || line.front() == U';') continue;
            if (line.front() == U'[') {
                // Fewer than three characters means an empty path, as in "[]".
                if (line.back() != U']' || line.size() < 3) return std::nullopt;
                std::u32string_view path = line.substr(1, line.size() - 2);
                // A leading '-' deletes the section with its earlier values and leaves no section
                // current, so any value line before the next header fails the parse.
                const bool deletion = path.front() == U'-';
                if (deletion) path.remove_prefix(1);
                if (path.empty()) return std::nullopt;
                const std::string name = ToUtf8(path);
                if (deletion) {
                    sections.removeSection(name);
                    current = kNoSection;
                    continue;
                }
                current = sections.open(name);
                continue;
            }
            // A value line before any section header, or after a deletion header, fails the whole
            // parse.
            if (current == kNoSection || !ParseValueLine(sections, current)) return std::nullopt;
        }
        file.sections = sections.take();
        return file;
    }

  private:
    bool ParseValueLine(Sections& sections, std::size_t section) {
        // Run has already skipped blank lines, so s holds at least one character here.
        std::u32string_view s = TrimLeft(lines_[next_]);
        std::u32string name;
        // '@' stands for the default value, which is kept under the empty name.
        if (s.front() == U'@') {
            s.remove_prefix(1);
        } else {
            auto quoted = ParseQuoted(s);
            if (!quoted) return false;
            name = std::move(*quoted);
        }
        s = TrimLeft(s);
        if (s.empty() || s.front() != U'=') return false;
        s = TrimLeft(s.substr(1));
        Value value{ToUtf8(name), kNone, {}};
        if (s.empty()) return false;
        // A lone '-' after '=' deletes the value instead of setting it.
        if (s.front() == U'-' && TrimRight(s.substr(1)).empty()) {
            sections.removeValue(section, value.name);
            return true;
        }
        if (s.front() == U'"') {
            auto text = ParseQuoted(s);
            if (!text || !TrimRight(s).empty()) return false;
            value.type = kString;
            // Strings are stored as UTF-16LE with a terminating NUL unit: "ab" becomes 61 00 62 00
            // 00 00.
            for (char32_t cp : *text) AppendUtf16(value.data, cp);
            AppendUtf16(value.data, 0);
        } else if (StartsWithNoCase(s, U"dword:")) {
            // Takes one to eight hex digits and stores the number little-endian: dword:00000102
            // gives the bytes 02 01 00 00.
            const auto number = ParseHexNumber(TrimRight(s.substr(6)));
            if (!number) return false;
            value.type = kDword;
            for (int k = 0; k < 4; ++k) value.data.push_back((*number >> (8 * k)) & 0xFF);
        } else if (StartsWithNoCase(s, U"hex")) {
            s.remove_prefix(3);
            value.type = kBinary;
            // hex(n): sets the value type to the hex number n, while a plain hex: keeps the binary
            // type.
            if (!s.empty() && s.front() == U'(') {
                const size_t close = s.find(U')');
                if (close == std::u32string_view::npos) return false;
                const auto type = ParseHexNumber(s.substr(1, close - 1));
                if (!type) return false;
                value.type = *type;
                s.remove_prefix(close + 1);
            }
            if (s.empty() || s.front() != U':') return false;
            // Continuation lines are consumed here and next_ advances past them, so Run resumes
            // after the last one.
            auto bytes = ParseHexBytes(JoinContinuations(s.substr(1)));
            if (!bytes) return false;
            value.data = std::move(*bytes);
        } else {
            return false;
        }
        sections.setValue(section, std::move(value));
        return true;
    }

    // Long hex values go on over several lines, each but the last ending in a backslash.
    std::u32string JoinContinuations(std::u32string_view first) {
        // "01,02,\" followed by "  03" joins to "01,02,03"; a backslash on the file's last line is
        // dropped and the loop stops.
        std::u32string joined(TrimRight(first));
        while (!joined.empty() && joined.back() == U'\\') {
            joined.pop_back();
            if (next_ + 1 >= lines_.size()) break;
            ++next_;
            joined += TrimRight(TrimLeft(lines_[next_]));
        }
        return joined;
    }

    std::vector<std::u32string_view> lines_;
    size_t next_ = 0;
};

// Escapes exactly the two characters ParseQuoted unescapes, so quoting and then parsing gives the
// name back unchanged.
std::string Escaped(std::string_view utf8) {
    std::string out;
    for (char c : utf8) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// A text value that a quoted string carries exactly: one terminating NUL and no other, no line
// breaks, well-formed UTF-16.
std::optional<std::u32string> PlainText(const Value& value) {
    const auto& d = value.data;
    // The data must end in a NUL unit, and only the units before it are decoded: 61 00 00 00
    // passes as "a". Odd lengths, inner NULs and line breaks fall back to the hex form.
    if (value.type != kString || d.size() < 2 || d.size() % 2 != 0) return std::nullopt;
    if (d[d.size() - 2] != 0 || d[d.size() - 1] != 0) return std::nullopt;
    auto text = DecodeUtf16Le(d.data(), d.size() / 2 - 1);
    if (!text) return std::nullopt;
    for (char32_t c : *text) {
        if (c == 0 || c == U'\r' || c == U'\n') return std::nullopt;
    }
    return text;
}

void FormatValue(std::string& out, const Value& value) {
    std::string line;
    if (value.name.empty()) {
        line = "@=";
    } else {
        line.append(1, '"').append(Escaped(value.name)).append("\"=");
    }
    char buffer[16];
    // The dword form is used only when the data has exactly four bytes; any other length is
    // written as hex with its type.
    if (value.type == kDword && value.data.size() == 4) {
        const uint32_t number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                (static_cast<uint32_t>(value.data[3]) << 24);
        std::snprintf(buffer, sizeof buffer, "%08x", number);
        out += line + "dword:" + buffer + "\r\n";
        return;
    }
    // The quoted form is chosen only when reading it back gives the same bytes; a string without
    // its NUL, for instance, is written as hex with its type.
    if (auto text = PlainText(value)) {
        out += line + "\"" + Escaped(ToUtf8(*text)) + "\"\r\n";
        return;
    }
    if (value.type == kBinary) {
        line += "hex:";
    } else {
        // Sixteen bytes hold "hex(", up to eight hex digits, "):" and the NUL.
        std::snprintf(buffer, sizeof buffer, "hex(%x):", value.type);
        line += buffer;
    }
    for (size_t i = 0; i < value.data.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", value.data[i]);
        line += buffer;
        if (i + 1 == value.data.size()) break;
        line += ',';
        // Once a line passes 76 characters it breaks after a comma with a trailing backslash and a
        // two-space indent, which JoinContinuations reads back.
        if (line.size() > 76) {
            out += line + "\\\r\n";
            line = "  ";
        }
    }
    out += line + "\r\n";
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
    return rtl::SameText(a, b);
}

std::optional<File> Parse(std::string_view bytes) {
    std::optional<std::u32string> text;
    Encoding encoding = Encoding::Utf8;
    // FF FE marks UTF-16LE, and the bytes after the mark must come in whole units.
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        encoding = Encoding::Utf16Le;
        bytes.remove_prefix(2);
        if (bytes.size() % 2 != 0) return std::nullopt;
        text = DecodeUtf16Le(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() / 2);
    } else {
        // EF BB BF marks UTF-8 with a mark, and unmarked bytes are read as UTF-8; the choice is
        // kept in encoding so Format writes the same form.
        if (bytes.starts_with("\xEF\xBB\xBF")) {
            encoding = Encoding::Utf8Bom;
            bytes.remove_prefix(3);
        }
        text = DecodeUtf8(bytes);
    }
    // A NUL anywhere in the decoded text fails the parse.
    if (!text || text->find(U'\0') != std::u32string::npos) return std::nullopt;
    return Parser(*text).Run(encoding);
}

std::string Format(const File& file) {
    std::string text = "Windows Registry Editor Version 5.00\r\n";
    for (const auto& section : file.sections) {
        text += "\r\n[" + section.path + "]\r\n";
        for (const auto& value : section.values) FormatValue(text, value);
    }
    text += "\r\n";
    switch (file.encoding) {
        case Encoding::Utf8:
            return text;
        case Encoding::Utf8Bom:
            return "\xEF\xBB\xBF" + text;
        case Encoding::Utf16Le: {
            std::vector<uint8_t> wide = {0xFF, 0xFE};
            // The finished UTF-8 text is decoded again and written as UTF-16LE units after the FF
            // FE mark.
            for (char32_t cp : DecodeUtf8(text).value_or(U"")) AppendUtf16(wide, cp);
            return std::string(wide.begin(), wide.end());
        }
    }
    return text;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    for (char c : text) AppendUtf8(out, FromCp1252(static_cast<unsigned char>(c)));
    return out;
}

// Every byte maps to a code point below U+10000, so the result has exactly two bytes per input
// byte, with no NUL added.
std::vector<uint8_t> Cp1252ToUtf16Le(std::string_view text) {
    std::vector<uint8_t> out;
    for (char c : text) AppendUtf16(out, FromCp1252(static_cast<unsigned char>(c)));
    return out;
}

// Stops at the first NUL unit; a surrogate pair becomes a single '?', as does a lone surrogate,
// and an odd trailing byte is ignored.
std::string Utf16LeToCp1252(const std::vector<uint8_t>& data) {
    std::string out;
    const size_t units = data.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        const char32_t u = data[2 * i] | (data[2 * i + 1] << 8);
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t low = data[2 * i + 2] | (data[2 * i + 3] << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) ++i;
            out += '?';
            continue;
        }
        out += IsSurrogate(u) ? '?' : ToCp1252(u);
    }
    return out;
}

}  // namespace registry::regfile
