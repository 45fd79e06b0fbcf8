#include "settings_store.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "registry.h"
#include "seal.h"

namespace plotwick {

namespace {

constexpr double kDefaultSpanHours = 48.0;

std::string ReadPassword(const registry::Key& key) {
    if (key.GetDataType("ftpPassword") != registry::DataType::Binary) {
        return key.ReadString("ftpPassword");
    }
    std::string plain;
    if (!seal::Unseal(key.ReadBinaryData("ftpPassword"), plain)) {
        plain.clear();
    }
    return plain;
}

double ReadSpanHours(const registry::Key& key) {
    const std::int32_t hours = key.ReadInteger("MaxSpan");
    return hours > 0 ? static_cast<double>(hours) : kDefaultSpanHours;
}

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

void ReadAll(const registry::Key& key, Options& options) {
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
    options.ftpPassword = ReadPassword(key);
    options.ftpDirectory = key.ReadString("ftpDirectory");
    options.ftpFilename = key.ReadString("ftpFilename");
    options.ftpInterval = key.ReadInteger("ftpInterval");
    options.ftpFiletype = key.ReadInteger("ftpFiletype");
    options.ftpEnabled = key.ReadBool("ftpEnabled");
}

void WriteAll(registry::Key& key, const Options& options) {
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
    key.WriteInteger("MaxSpan", WholeSpanHours(options.MaxSpan));
    key.WriteString("ftpHost", options.ftpHost);
    key.WriteString("ftpUsername", options.ftpUsername);
    // Nobody's password needs no key: an empty one is an empty value, which reads back empty.
    key.WriteBinaryData("ftpPassword", options.ftpPassword.empty()
                                           ? std::vector<std::uint8_t>()
                                           : seal::Seal(options.ftpPassword));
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

bool ReadSettings(Options& options) {
    try {
        registry::Key key;
        key.OpenKeyReadOnly(kSettingsKey);
        ReadAll(key, options);
        key.CloseKey();
        return true;
    } catch (...) {
        return false;
    }
}

bool WriteSettings(const Options& options) {
    try {
        registry::Key key;
        key.OpenKey(kSettingsKey, true);
        try {
            WriteAll(key, options);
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

void SetDefaults(Options& options) {
    options = Options{};
}

}  // namespace plotwick
