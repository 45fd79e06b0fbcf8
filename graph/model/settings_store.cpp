/*
 * Reads and writes the Options record through one registry::Key per call, value by value in one
 * fixed order, and turns every exception into a false result. ReadAll and WriteAll hold that
 * order. ReadPassword and PasswordBytes handle the sealed password. Bytes that could not be
 * unsealed travel from ReadSettings to WriteSettings through the caller's vector, so they are
 * written back unchanged while no new password replaces them.
 */
#include "settings_store.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "registry.h"
#include "seal.h"

namespace plotwick {

namespace {

// The span given when the stored whole hours are 0 or less; it equals the Options default for
// MaxSpan.
constexpr double kDefaultSpanHours = 48.0;

// Anything not stored as binary is read as a text password. Binary bytes that fail to unseal give
// an empty password and are moved into unopened. The vector is cleared first so that bytes from an
// earlier read never linger.
std::string ReadPassword(const registry::Key& key, std::vector<std::uint8_t>& unopened) {
    unopened.clear();
    if (key.GetDataType("ftpPassword") != registry::DataType::Binary) {
        return key.ReadString("ftpPassword");
    }
    std::vector<std::uint8_t> sealed = key.ReadBinaryData("ftpPassword");
    std::string plain;
    if (!seal::Unseal(sealed, plain)) {
        plain.clear();
        unopened = std::move(sealed);
    }
    return plain;
}

// A stored 12 gives 12.0 hours, while 0 or -5 gives 48.0.
double ReadSpanHours(const registry::Key& key) {
    const std::int32_t hours = key.ReadInteger("MaxSpan");
    return hours > 0 ? static_cast<double>(hours) : kDefaultSpanHours;
}

// The negated comparison sends NaN, as well as every span below one hour, to 1. The upper check
// comes before the cast, because converting a double beyond the int32 range is undefined. For
// example, 0.5 becomes 1, 36.75 becomes 36 and 3e9 becomes 2147483647.
std::int32_t WholeSpanHours(double hours) {
    constexpr double kMaxHours = std::numeric_limits<std::int32_t>::max();
    if (!(hours >= 1.0)) {
        return 1;
    }
    if (hours >= kMaxHours) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(std::trunc(hours));
}

// A read that throws leaves the members before it already set. "ftpInterval" is read before
// "ftpFiletype", following the stored order rather than the member order.
void ReadAll(const registry::Key& key, Options& options, std::vector<std::uint8_t>& unopened) {
    options.UnitsIndex = key.ReadInteger("UnitsIndex");
    options.AveragingTimeIndex = key.ReadInteger("AveragingTimeIndex");
    options.BeepEnabled = key.ReadBool("BeepEnabled");
    options.AlarmEnabled = key.ReadBool("AlarmEnabled");
    options.AlarmLevel = key.ReadFloat("AlarmLevel");
    options.AlarmBuzzer = key.ReadBool("AlarmBuzzer");
    options.GraphTitle = key.ReadString("GraphTitle");
    options.GraphNotes = key.ReadString("GraphNotes");
    options.YMaxAutoEnabled = key.ReadBool("YMaxAutoEnabled");
    options.YMaxValue = key.ReadFloat("YMaxValue");
    options.MaxSpan = ReadSpanHours(key);
    options.ftpHost = key.ReadString("ftpHost");
    options.ftpUsername = key.ReadString("ftpUsername");
    options.ftpPassword = ReadPassword(key, unopened);
    options.ftpDirectory = key.ReadString("ftpDirectory");
    options.ftpFilename = key.ReadString("ftpFilename");
    options.ftpInterval = key.ReadInteger("ftpInterval");
    options.ftpFiletype = key.ReadInteger("ftpFiletype");
    options.ftpEnabled = key.ReadBool("ftpEnabled");
}

std::vector<std::uint8_t> PasswordBytes(const Options& options,
                                        const std::vector<std::uint8_t>& unopened) {
    // A password that could not be unsealed goes back as it came, until another takes its place.
    if (options.ftpPassword.empty() && !unopened.empty()) return unopened;
    // Nobody's password needs no key: an empty one is an empty value, which reads back empty.
    if (options.ftpPassword.empty()) return {};
    return seal::Seal(options.ftpPassword);
}

// A throwing write stops the sequence, so only the values before it reach the key.
void WriteAll(registry::Key& key, const Options& options,
              const std::vector<std::uint8_t>& unopened) {
    key.WriteInteger("UnitsIndex", options.UnitsIndex);
    key.WriteInteger("AveragingTimeIndex", options.AveragingTimeIndex);
    key.WriteBool("BeepEnabled", options.BeepEnabled);
    key.WriteBool("AlarmEnabled", options.AlarmEnabled);
    key.WriteFloat("AlarmLevel", options.AlarmLevel);
    key.WriteBool("AlarmBuzzer", options.AlarmBuzzer);
    key.WriteString("GraphTitle", options.GraphTitle);
    key.WriteString("GraphNotes", options.GraphNotes);
    key.WriteBool("YMaxAutoEnabled", options.YMaxAutoEnabled);
    key.WriteFloat("YMaxValue", options.YMaxValue);
    // The span is stored as whole hours so that ReadSpanHours can read it back as an integer.
    key.WriteInteger("MaxSpan", WholeSpanHours(options.MaxSpan));
    key.WriteString("ftpHost", options.ftpHost);
    key.WriteString("ftpUsername", options.ftpUsername);
    key.WriteBinaryData("ftpPassword", PasswordBytes(options, unopened));
    key.WriteString("ftpDirectory", options.ftpDirectory);
    key.WriteString("ftpFilename", options.ftpFilename);
    key.WriteInteger("ftpInterval", options.ftpInterval);
    key.WriteInteger("ftpFiletype", options.ftpFiletype);
    key.WriteBool("ftpEnabled", options.ftpEnabled);
}

// Closes the key after a failure; a second failure to write its file changes nothing.
void CloseQuietly(registry::Key& key) noexcept {
    try {
        key.CloseKey();
    } catch (...) {
    }
}

}  // namespace

// The vector is emptied before the key is opened, so a key that fails to open leaves no stale
// bytes in it.
bool ReadSettings(Options& options, std::vector<std::uint8_t>& unopenedPassword) {
    unopenedPassword.clear();
    try {
        registry::Key key;
        key.OpenKeyReadOnly(kSettingsKey);
        ReadAll(key, options, unopenedPassword);
        key.CloseKey();
        return true;
    } catch (...) {
        return false;
    }
}

bool ReadSettings(Options& options) {
    std::vector<std::uint8_t> unopened;
    return ReadSettings(options, unopened);
}

// The inner handler closes the key before rethrowing, so the values already written still reach
// its file. The outer handler turns any failure into false.
bool WriteSettings(const Options& options, const std::vector<std::uint8_t>& unopenedPassword) {
    try {
        registry::Key key;
        key.OpenKey(kSettingsKey, true);
        try {
            WriteAll(key, options, unopenedPassword);
            key.CloseKey();
        } catch (...) {
            CloseQuietly(key);
            throw;
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Writing with an empty vector stores an empty password as an empty value.
bool WriteSettings(const Options& options) {
    return WriteSettings(options, {});
}

void SetDefaults(Options& options) {
    options = Options{};
}

}  // namespace plotwick
