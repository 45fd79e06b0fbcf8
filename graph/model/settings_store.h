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
///   key (see seal::Unseal) also gives an empty password.
/// - "MaxSpan": the whole hours become the span; a stored value of 0 or less gives 48 hours
///   without failing.
/// - Item indexes are taken unchecked.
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
bool WriteSettings(const Options& options);

/// Puts the defaults of all 19 settings into `options`.
void SetDefaults(Options& options);

}  // namespace plotwick
