#pragma once
/// @file
/// The maker's addresses, fixed in the build: its web server, which also answers the update
/// check, and its two mail addresses.

namespace about {

/// Host name of the maker's web server; the addresses built from it use plain http on port 80.
inline constexpr char kMakerWebServer[] = "www.velnor.example";
inline constexpr char kSupportMail[] = "support@velnor.example";
inline constexpr char kInfoMail[] = "info@velnor.example";

}  // namespace about
