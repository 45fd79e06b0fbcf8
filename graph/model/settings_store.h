#pragma once
/// @file
/// Plotwick's settings in the per-user registry key `Software\Velnor\Ticklog`.
///
/// The 19 members of Options are kept as values named like the members, read and written in
/// the order "UnitsIndex", "AveragingTimeIndex", "BeepEnabled", "AlarmEnabled", "AlarmLevel",
/// "AlarmBuzzer", "GraphTitle", "GraphNotes", "YMaxAutoEnabled", "YMaxValue", "MaxSpan",
/// "ftpHost", "ftpUsername", "ftpPassword", "ftpDirectory", "ftpFilename", "ftpInterval",
/// "ftpFiletype", "ftpEnabled". Integers and booleans are REG_DWORD (booleans written as 1 or
/// 0), doubles REG_BINARY of 8 bytes, texts REG_SZ; "MaxSpan" is a REG_DWORD of whole hours and
/// "ftpPassword" a REG_BINARY sealed for the current user.

#include <cstdint>
#include <vector>

#include "options.h"

namespace plotwick {

/// The registry key of Plotwick's settings, under the current user.
constexpr const char* kSettingsKey = "Software\\Velnor\\Ticklog";

/// Reads the 19 settings into `options`. False when the key is missing or a value is missing
/// or of the wrong type or size; `options` may then hold some values read and should be reset
/// with SetDefaults (and the defaults written back). A key file that cannot be read or parsed
/// is moved aside first (see registry::Key), so writing the defaults never replaces it. Never
/// throws.
///
/// - Texts may be REG_SZ or REG_EXPAND_SZ (taken unexpanded); a missing text reads as empty.
/// - "ftpPassword": a REG_BINARY is unsealed, and one that cannot be unsealed (sealed for
///   another user, altered) gives an empty password without failing; a REG_SZ or REG_EXPAND_SZ
///   is taken as the password itself; a missing value gives an empty password. A damaged seal
///   key (see seal::Unseal) also gives an empty password. The bytes of a REG_BINARY that could
///   not be unsealed go to `unopenedPassword` (emptied otherwise), for WriteSettings.
/// - "MaxSpan": the whole hours become the span; a stored value of 0 or less gives 48 hours
///   without failing.
/// - Item indexes are taken unchecked.
bool ReadSettings(Options& options, std::vector<std::uint8_t>& unopenedPassword);
/// ReadSettings without keeping a password that could not be unsealed.
bool ReadSettings(Options& options);

/// Writes the 19 settings, creating the key when it is missing. False when the key cannot be
/// opened or created, a write is refused, the password cannot be sealed, or the key's file
/// cannot be written. The values written before a refused write or a failed seal still reach
/// the key's file, the later ones do not; when the file itself cannot be written it keeps what
/// it held before. Never throws.
///
/// - "MaxSpan": the span truncated toward zero to whole hours, at least 1 (a span below one
///   hour, 0, negative or not a number is written as 1) and at most 2147483647.
/// - "ftpPassword": a REG_BINARY, sealed; an empty password is an empty value, written without
///   the seal key, so that a missing or damaged key stops no save while there is no password.
///   While the password is empty and `unopenedPassword` holds the stored bytes that the load
///   could not unseal, those bytes are written back as they were read: a seal key that is
///   mended later (its mode put right, say) unseals the password again.
bool WriteSettings(const Options& options, const std::vector<std::uint8_t>& unopenedPassword);
/// WriteSettings without a stored password to write back.
bool WriteSettings(const Options& options);

/// Puts the defaults of all 19 settings into `options`.
void SetDefaults(Options& options);

}  // namespace plotwick
