#pragma once
/// @file
/// The maker's addresses, fixed in the build: its web server, which also answers the update
/// check, and its two mail addresses.

namespace about {

/// Host name of the maker's web server; the addresses built from it use plain http on port 80.
/// The About box shows these texts in labels of fixed widths (the host name in 114 pixels, the
/// information address in 120, the support address in 153), so longer ones are cut off there.
inline constexpr char kMakerWebServer[] = "www.velnor.test";
inline constexpr char kSupportMail[] = "support@velnor.test";
inline constexpr char kInfoMail[] = "info@velnor.test";

}  // namespace about
