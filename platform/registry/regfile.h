#pragma once
// The text form of a registry export ("Windows Registry Editor Version 5.00"), as regedit writes
// it, and the text conversions the key store needs. Internal to the registry library; the fuzz and
// property tests use it directly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace registry::regfile {

// Registry value types as numbered by the platform.
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kString = 1;
inline constexpr uint32_t kExpandString = 2;
inline constexpr uint32_t kBinary = 3;
inline constexpr uint32_t kDword = 4;

// One value: its name in UTF-8 (empty for the default value "@") and its raw data as the
// platform stores it (texts as UTF-16LE with their terminating NUL).
struct Value {
    std::string name;
    uint32_t type = kNone;
    std::vector<uint8_t> data;
    bool operator==(const Value&) const = default;
};

// One "[HKEY_...\path]" block with its values in file order.
struct Section {
    std::string path;  // UTF-8, as written between the brackets
    std::vector<Value> values;
    bool operator==(const Section&) const = default;
};

enum class Encoding { Utf8, Utf8Bom, Utf16Le };

struct File {
    Encoding encoding = Encoding::Utf8;
    std::vector<Section> sections;
    bool operator==(const File&) const = default;
};

// Parses the bytes of an export file; nullopt for anything that is not one.
std::optional<File> Parse(std::string_view bytes);
// The bytes of the file in its encoding, lines ending in CR LF.
std::string Format(const File& file);

// True when both ASCII texts are equal ignoring the case of ASCII letters, as the platform
// compares key and value names.
bool SameName(std::string_view a, std::string_view b);

// Code page 1252 text to UTF-8 and UTF-16LE (without terminator), and UTF-16LE back to code
// page 1252: the text ends at the first NUL, characters outside the code page become "?".
std::string Cp1252ToUtf8(std::string_view text);
std::vector<uint8_t> Cp1252ToUtf16Le(std::string_view text);
std::string Utf16LeToCp1252(const std::vector<uint8_t>& data);

}  // namespace registry::regfile
