#pragma once
/// @file
/// Per-user data protection: texts sealed with a key that only the current user can read.
///
/// The key is 32 random bytes in `${XDG_DATA_HOME:-~/.local/share}/Velnor/seal.key` (mode 0600,
/// folder 0700), made on the first seal and read again from disk at every call. A sealed blob is
/// the 24-byte nonce followed by the libsodium secretbox (XSalsa20-Poly1305) of the text.
///
/// Only a regular file of exactly 32 bytes, owned by the user, with no access for group or others
/// and not reached through a symbolic link at its name, is the key; it is opened without waiting.
/// Anything else at that name is a damaged key: it is neither used nor replaced, sealing fails,
/// unsealing gives nothing, and each such call says why in one line on standard error.

#include <cstdint>
#include <string>
#include <vector>

#include "rtl.h"

namespace seal {

/// Sealing was impossible: the user's key could not be read or made.
class ESealError : public rtl::Exception {
  public:
    using rtl::Exception::Exception;
};

/// The file that holds the current user's key (empty when no home folder is known).
std::string KeyFilePath();

/// Seals `plain` (any bytes) with the user's key, making the key first when there is none.
/// Throws ESealError when the key is damaged or cannot be made.
std::vector<uint8_t> Seal(const std::string& plain);

/// Opens a blob made by Seal with the user's key. False, with `plain` emptied, for a blob sealed
/// with another key, truncated, altered or empty, and when the user has no key or a damaged one.
bool Unseal(const std::vector<uint8_t>& blob, std::string& plain);

}  // namespace seal
