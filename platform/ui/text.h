#pragma once
/// @file
/// The one conversion between the programs' code page 1252 texts and Qt's texts.
///
/// Bytes 0x80..0x9F follow code page 1252 ("\x80" is U+20AC, the euro sign). The five bytes the
/// code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control characters
/// of the same value, so every byte string survives the round trip.

#include <QString>

#include "rtl.h"

namespace ui {

/// Code page 1252 bytes as a QString.
QString toQString(const rtl::AnsiString& text);

/// A QString as code page 1252 bytes; each character outside the code page becomes "?".
rtl::AnsiString fromQString(const QString& text);

}  // namespace ui
