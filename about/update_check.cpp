/*
 * Fetches the latest release's version text from the maker's web server and compares it with the
 * version read from the running executable's file, reporting the outcome through message boxes.
 * CheckForUpdatesClick refuses to start a second run and turns any failure into one message. Check
 * does the request, then the comparison, in that order. Each version is read as four integers
 * through ReadVersionNumbers, ReadNumber and AfterFirstDot.
 */
#include "update_check.h"

#include <stdexcept>

#include "version.h"

namespace about {
namespace {

const char kFailedToConnect[] = "Failed to connect to version server!";

// White space as the C library's number parsing skips it.
bool IsSpace(char c) {
    // Matches a space, or any code from tab through carriage return (9 to 13).
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/// A leading integer: white space, an optional sign, then digits up to the first non-digit.
/// Parts beyond 32 bits wrap rather than overflow.
std::int32_t ReadNumber(const rtl::AnsiString& text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Unsigned arithmetic wraps modulo 2^32 instead of overflowing, so "4294967297" reads 1.
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    // The sign is applied after the digits: "-12" gives 0u - 12, which casts back to -12.
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

/// What follows the first "."; the whole text when it has none.
rtl::AnsiString AfterFirstDot(const rtl::AnsiString& text) {
    const std::size_t dot = text.find('.');
    // This is why a missing part repeats: "2" has no dot, so every later part reads 2 again.
    return dot == rtl::AnsiString::npos ? text : text.substr(dot + 1);
}

/// Clears a flag when the scope ends, however it ends.
class RunningFlag {
  public:
    explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
    // Runs on return and on exception alike, so running_ is false again however Check ends.
    ~RunningFlag() { flag_ = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

  private:
    bool& flag_;
};

}  // namespace

rtl::AnsiString GetOwnVersion(const std::string& fileName) {
    try {
        os::FixedFileInfo info;
        if (!os::ReadFileVersion(fileName, info)) return {};
        if (info.signature != os::kFixedFileInfoSignature) return {};
        return rtl::Format("%d.%d.%d.%d", static_cast<int>(info.fileVersionMS >> 16),
                           static_cast<int>(info.fileVersionMS & 0xFFFF),
                           static_cast<int>(info.fileVersionLS >> 16),
                           static_cast<int>(info.fileVersionLS & 0xFFFF));
    } catch (const std::exception&) {
        // Every failure comes out as an empty version, which Check turns into an error.
        return {};
    }
}

std::array<std::int32_t, 4> ReadVersionNumbers(const rtl::AnsiString& text) {
    std::array<std::int32_t, 4> numbers{};
    rtl::AnsiString rest = text;
    numbers[0] = ReadNumber(rest);
    for (std::size_t k = 1; k < numbers.size(); ++k) {
        rest = AfterFirstDot(rest);
        numbers[k] = ReadNumber(rest);
    }
    return numbers;
}

int CompareVersions(const rtl::AnsiString& first, const rtl::AnsiString& second, ui::Boxes& boxes) {
    try {
        const auto a = ReadVersionNumbers(first);
        const auto b = ReadVersionNumbers(second);
        // The first differing part decides, and parts compare as numbers: "1.10" against "1.9"
        // compares 10 with 9 and gives 1.
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (a[k] != b[k]) return a[k] > b[k] ? 1 : -1;
        }
        return 0;
    } catch (const std::exception&) {
        boxes.showMessage("Error parsing version information");
        // A failed parse counts as equal, so Check goes on to its "no updates" message.
        return 0;
    }
}

rtl::AnsiString TrimVersionText(const std::string& body) {
    return rtl::Trim(body);
}

std::string LatestVersionUrl(const std::string& server, const rtl::AnsiString& programWord) {
    return "http://" + server + "/files/software/" + programWord + "/download/latestversion.txt";
}

std::string SoftwarePageUrl(const std::string& server, const rtl::AnsiString& programWord) {
    return "http://" + server + "/files/software/" + programWord + "/";
}

std::string HomePageUrl(const std::string& server) {
    return "http://" + server + "/";
}

UpdateCheck::UpdateCheck(const rtl::AnsiString& programWord, ui::Boxes& boxes, os::Shell& shell)
    : boxes_(boxes), shell_(shell) {
    settings_.programWord = programWord;
    settings_.executablePath = os::ExecutablePath();
}

void UpdateCheck::CheckForUpdatesClick() {
    // A click while a check is still running returns at once instead of starting a second request.
    if (running_) return;
    const RunningFlag running(running_);
    try {
        Check();
    } catch (const http::EHttpInterrupted&) {
        // The program is ending while the server is awaited: nothing is left to tell.
    } catch (const std::exception&) {
        boxes_.showMessage(kFailedToConnect);
    }
}

void UpdateCheck::Check() {
    http::Client client(settings_.timeoutMs, settings_.limitMs);
    client.Get(LatestVersionUrl(settings_.server, settings_.programWord));
    // Any reply status other than 200 ends the check here by throwing.
    if (client.statusCode() != 200) throw http::EHttpError("Unexpected reply status");

    const rtl::AnsiString latest = TrimVersionText(client.body());
    const rtl::AnsiString own = GetOwnVersion(settings_.executablePath);
    // The std::runtime_error is caught in CheckForUpdatesClick and shown as the connection failure
    // message.
    if (own.empty()) throw std::runtime_error("No version of our own");

    // Only a strictly newer latest version offers the page. Equal, older or unparsable versions
    // fall through to the message below.
    if (CompareVersions(latest, own, boxes_) == 1) {
        if (boxes_.confirm("An update is available:\nThis version: " + own + ", Latest version: " +
                           latest + "\nWould you like to visit the update website?")) {
            shell_.open(SoftwarePageUrl(settings_.server, settings_.programWord));
        }
        // Returning here stops the "no updates" message from following the offer.
        return;
    }
    boxes_.showMessage("No updates are available at this time.\nThis version: " + own +
                       ", Latest version: " + latest);
}

}  // namespace about
