// The key file reader against mutated exports and random bytes: every file either loads or fails
// like a missing key, and whatever loads is written back unchanged.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "regfile.h"
#include "registry.h"
#include "registry_test_support.h"

namespace {

namespace fs = std::filesystem;

// The key that each mutated file is loaded as.
constexpr const char* kTicklog = "Software\\Velnor\\Ticklog";
// Every setting ReadEverything tries, each one with every typed reader whatever its stored type.
constexpr const char* kNames[] = {
    "UnitsIndex",      "AveragingTimeIndex", "BeepEnabled",  "AlarmEnabled",
    "AlarmLevel",      "AlarmBuzzer",        "GraphTitle",   "GraphNotes",
    "YMaxAutoEnabled", "YMaxValue",          "MaxSpan",      "ftpHost",
    "ftpUsername",     "ftpPassword",        "ftpDirectory", "ftpFilename",
    "ftpInterval",     "ftpFiletype",        "ftpEnabled"};

// Fragments of the export syntax and partial multibyte sequences that Mutate splices in whole.
const char* const kTokens[] = {
    "\\\r\n",   "\r\n", "\n",       "\"",       "=",
    "hex(",     "):",   "hex:",     "dword:",   "[",
    "]",        "@=",   ",",        "\\",       "-",
    "ffffffff", "\xC3", "\xE2\x82", "\xFF\xFE", "[-HKEY_CURRENT_USER\\Software\\Velnor\\Ticklog]"};

class Mutator {
  public:
    explicit Mutator(uint32_t seed) : random_(seed) {}

    // Uniform in [0, n-1]. For n of 0, n - 1 would wrap to the largest size_t, so 0 is returned
    // instead.
    size_t Below(size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_);
    }

    std::string Mutate(std::string bytes) {
        // One to three edits per file, each at a position from 0 to the current size, so an edit
        // can also land at the very end.
        const size_t count = 1 + Below(3);
        for (size_t i = 0; i < count; ++i) {
            const size_t at = Below(bytes.size() + 1);
            switch (Below(7)) {
                case 0:
                    // Cases 0 and 1 change a byte only when at lies inside the string. Case 0
                    // flips one bit; for example, Below(8) of 3 xors the byte with 0x08.
                    if (at < bytes.size()) bytes[at] ^= static_cast<char>(1 << Below(8));
                    break;
                case 1:
                    if (at < bytes.size()) bytes[at] = static_cast<char>(Below(256));
                    break;
                case 2: {
                    std::string token = kTokens[Below(std::size(kTokens))];
                    if (Below(2) == 0) {  // as UTF-16LE, for the exports in that encoding
                        std::string wide;
                        // Each byte gets a zero byte after it, so the two-byte token "):" becomes
                        // four bytes.
                        for (char c : token) wide += std::string{c, '\0'};
                        token = wide;
                    }
                    bytes.insert(at, token);
                    break;
                }
                case 3:
                    // Removes up to 63 bytes; at the end of the string nothing is removed.
                    bytes.erase(at, Below(64));
                    break;
                case 4:
                    bytes.resize(at);
                    break;
                case 5:
                    // Copies up to 127 bytes from a random start into place. substr clips at the
                    // end, and a start at the end itself gives an empty copy.
                    bytes.insert(at, bytes.substr(Below(bytes.size() + 1), Below(128)));
                    break;
                default:
                    bytes.insert(at, 1, static_cast<char>(Below(256)));
                    break;
            }
        }
        return bytes;
    }

    // Up to 511 random bytes, the empty string included, with nothing of the export format.
    std::string Random() {
        std::string bytes(Below(512), '\0');
        for (char& c : bytes) c = static_cast<char>(Below(256));
        return bytes;
    }

  private:
    // A fixed seed makes every run try the same inputs, so a failure repeats.
    std::mt19937 random_;
};

class ArbitraryBytesTest : public ConfigHomeTest {
  protected:
    // Every read of every setting either gives a value or throws the registry's exception.
    void ReadEverything(const registry::Key& key) {
        // ValueExists and GetDataType are called outside any try, so they must not throw at all.
        // An exception of any other type escapes the catches and fails the test.
        for (const char* name : kNames) {
            key.ValueExists(name);
            key.GetDataType(name);
            try {
                key.ReadInteger(name);
            } catch (const registry::ERegistryException&) {
            }
            try {
                key.ReadBool(name);
            } catch (const registry::ERegistryException&) {
            }
            try {
                key.ReadFloat(name);
            } catch (const registry::ERegistryException&) {
            }
            try {
                key.ReadString(name);
            } catch (const registry::ERegistryException&) {
            }
            try {
                key.ReadBinaryData(name);
            } catch (const registry::ERegistryException&) {
            }
        }
    }
};

TEST_F(ArbitraryBytesTest, MutatedExportsLoadOrFailCleanly) {
    const std::string utf16 = ReadFile(std::string(VELNOR_FIXTURES) + "/ticklog-export.reg");
    auto parsed = registry::regfile::Parse(utf16);
    ASSERT_TRUE(parsed.has_value());
    // Recoded and formatted as UTF-8, the fixture gives a second seed, so mutations hit both
    // encodings.
    parsed->encoding = registry::regfile::Encoding::Utf8;
    const std::string seeds[] = {utf16, registry::regfile::Format(*parsed)};

    Mutator mutator(0x5eed);
    int loaded = 0;
    // Each file moved aside says so; thousands of those lines would bury a failure.
    struct Quiet {
        // Capture starts when quiet is built, and what was captured is dropped when it is
        // destroyed, also on an ASSERT's early return.
        Quiet() { ::testing::internal::CaptureStderr(); }
        ~Quiet() { ::testing::internal::GetCapturedStderr(); }
    } quiet;
    // Stops at the first failing input instead of repeating the failure thousands of times.
    for (int i = 0; i < 6000 && !HasFailure(); ++i) {
        // Every tenth input is random bytes; the rest pick a seed by i % 2. For example, i = 4
        // mutates the UTF-16 export.
        const std::string bytes =
            i % 10 == 9 ? mutator.Random() : mutator.Mutate(seeds[i % std::size(seeds)]);
        SCOPED_TRACE(::testing::PrintToString(bytes));

        // Whatever parses must parse back equal after formatting in each of the three encodings.
        if (const auto file = registry::regfile::Parse(bytes)) {
            for (auto encoding :
                 {registry::regfile::Encoding::Utf8, registry::regfile::Encoding::Utf8Bom,
                  registry::regfile::Encoding::Utf16Le}) {
                auto recoded = *file;
                recoded.encoding = encoding;
                EXPECT_EQ(registry::regfile::Parse(registry::regfile::Format(recoded)), recoded);
            }
        }

        WriteKeyFile(bytes);
        registry::Key key;
        const bool opened = key.OpenKeyReadOnly(kTicklog);
        // Counts opened files for the check at the end.
        loaded += opened;
        ReadEverything(key);
        // A failed open must also make typed reads throw, as they do for a missing key.
        if (!opened) {
            EXPECT_THROW(key.ReadInteger("UnitsIndex"), registry::ERegistryException);
            // A file without the key stays; one that is no export is kept aside whole.
            if (fs::exists(keyFile())) {
                EXPECT_EQ(ReadFile(keyFile()), bytes);
            } else {
                EXPECT_EQ(ReadFile(keyFile().string() + ".bad"), bytes);
            }
        }

        if (i % 8 == 0) {  // whatever the file held, the defaults can be saved over it
            // Opening with true creates the key even where the load failed or the file was moved
            // aside.
            ASSERT_TRUE(key.OpenKey(kTicklog, true));
            key.WriteInteger("UnitsIndex", 2);
            key.CloseKey();
            ASSERT_TRUE(key.OpenKeyReadOnly(kTicklog));
            EXPECT_EQ(key.ReadInteger("UnitsIndex"), 2);
        }
    }
    // The mutations must leave many files loadable, or the reads above test nothing.
    EXPECT_GT(loaded, 600) << loaded;
}

}  // namespace
