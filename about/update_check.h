#pragma once
/// @file
/// The update check both programs run: ask the maker's web server for the latest release's
/// version, compare it with the program's own file version and offer the download page.

#include <array>
#include <cstdint>
#include <string>

#include "about_settings.h"
#include "http_client.h"
#include "rtl.h"
#include "services.h"

namespace about {

/// The file version of an executable as "%d.%d.%d.%d"; empty when it has none or cannot be read.
rtl::AnsiString GetOwnVersion(const std::string& fileName);

/// The four numbers a dotted version text reads as. Each part is read like a leading integer
/// (white space, a sign, digits; no digits give 0) from what follows the previous ".", so a
/// missing part repeats the last one ("1.2" reads 1, 2, 2, 2) and parts past the fourth are
/// ignored.
std::array<std::int32_t, 4> ReadVersionNumbers(const rtl::AnsiString& text);

/// 1 when @p first is the higher version, -1 when it is the lower, 0 when they are equal. A
/// failed parse shows its message in @p boxes and gives 0.
int CompareVersions(const rtl::AnsiString& first, const rtl::AnsiString& second, ui::Boxes& boxes);

/// The version text of a server reply: without leading and trailing characters of code 0 to 32.
rtl::AnsiString TrimVersionText(const std::string& body);

/// "http://<server>/files/software/<programWord>/download/latestversion.txt".
std::string LatestVersionUrl(const std::string& server, const rtl::AnsiString& programWord);
/// "http://<server>/files/software/<programWord>/": the program's download and software page.
std::string SoftwarePageUrl(const std::string& server, const rtl::AnsiString& programWord);
/// "http://<server>/": the maker's home page.
std::string HomePageUrl(const std::string& server);

/// One program's update check. It reports through the message boxes it is given and opens the
/// download page through its shell.
class UpdateCheck {
  public:
    struct Settings {
        rtl::AnsiString programWord;           ///< "Plotwick" or "Dialwick"
        std::string server = kMakerWebServer;  ///< host name, optionally ":port"
        std::string executablePath;            ///< the running executable's file
        int timeoutMs = http::kDefaultTimeoutMs;
        int limitMs = http::kDefaultLimitMs;  ///< the longest the request may take in all
    };

    /// A check for the running executable against the maker's web server. The boxes and the
    /// shell must outlive it.
    UpdateCheck(const rtl::AnsiString& programWord, ui::Boxes& boxes, os::Shell& shell);

    /// Runs the check to its last box. While the request waits for the server the event loop
    /// keeps running; a second run started meanwhile does nothing, and the program quitting
    /// meanwhile ends the check without a word.
    void CheckForUpdatesClick();

    /// True while a check waits for the server or shows its boxes.
    bool running() const { return running_; }

    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }

  private:
    void Check();

    Settings settings_;
    ui::Boxes& boxes_;
    os::Shell& shell_;
    bool running_ = false;
};

}  // namespace about
