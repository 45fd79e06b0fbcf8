#pragma once
/// @file
/// The per-user settings store: registry keys under HKEY_CURRENT_USER with typed values, kept as
/// one file per key in the text format of a Windows registry export.
///
/// The key `Software\Velnor\Ticklog` lives in `${XDG_CONFIG_HOME:-~/.config}/Velnor/Ticklog.reg`;
/// the environment is read at every open. Files are read as UTF-8 (with or without BOM) or as
/// UTF-16LE with BOM, so an export made on Windows can be dropped in; a file is rewritten in the
/// encoding it was read in (new files: UTF-8 without BOM), with CR LF line ends, atomically
/// (temporary file, fsync, rename, fsync of the folder) and with mode 0600. A symbolic link in
/// the file's place is followed, on reading and on writing: the link stays and the file it leads
/// to is replaced. Missing folders are made with mode 0700.
///
/// Only a regular file is read, and it is opened without waiting (a named pipe or a device in its
/// place holds nothing up). A file that cannot be read or parsed, or anything else but a folder in
/// its place, is never written over: the first open that meets it renames it to the same name
/// with ".bad" added (replacing an earlier one) and says so in one line on standard error; the
/// key is missing from then on. When that rename fails, the key can be neither opened nor created.
/// A folder in the file's place is left alone, and the key can be neither opened nor created;
/// each open that meets it says so in one line on standard error.
///
/// Texts are code page 1252 byte strings in memory; the file holds them as Unicode.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl.h"

namespace registry {

/// A registry operation that failed: a value that is missing or of the wrong type or size, a
/// write without a writable key, or a key file that could not be written.
class ERegistryException : public rtl::Exception {
  public:
    using rtl::Exception::Exception;
};

/// The type of a stored value, as far as the typed accessors tell them apart.
enum class DataType { Unknown, String, ExpandString, Integer, Binary };

/// The file that holds the key `path` ("Software\\Velnor\\Dialwick" gives
/// ".../Velnor/Dialwick.reg"), or an empty text when the path names no key of this store.
std::string KeyFilePath(const std::string& path);

/// An accessor of one key at a time, in the manner of the platform's registry object.
///
/// Reads throw ERegistryException when no key is open, the value is missing, or its type or size
/// is wrong; ReadString is the exception (see there). Writes change the key in memory and throw
/// ERegistryException when no key is open, the key was opened read-only, or the name holds a
/// line break or NUL (which the file cannot carry); the file is written by CloseKey, which throws
/// ERegistryException when that fails.
class Key {
  public:
    Key();
    /// Closes the key, writing pending changes; a failure to write is not reported here.
    ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    /// Closes any open key (as CloseKey does, so this may throw), then opens `path` for reading
    /// and writing. A missing key (no file, a file moved aside, or a file that does not hold the
    /// key) is created, empty, when `canCreate` is true and its folder can be made; otherwise
    /// the result is false and no key is open. A created key's file is written by CloseKey.
    bool OpenKey(const std::string& path, bool canCreate);
    /// Closes any open key (as CloseKey does), then opens `path` for reading only; false when the
    /// key is missing, or its file cannot be read or parsed (and is moved aside).
    bool OpenKeyReadOnly(const std::string& path);
    /// Writes pending changes to the key's file and closes the key. Does nothing without an open
    /// key. When the write fails the key is closed all the same and ERegistryException is thrown;
    /// the file then keeps what it held before.
    void CloseKey();
    /// True while a key is open.
    bool HasKey() const { return state_ != nullptr; }

    /// True when the open key holds a value of that name (names compare ignoring ASCII case).
    bool ValueExists(const std::string& name) const;
    /// The value's type; Unknown when it is missing or of another type.
    DataType GetDataType(const std::string& name) const;
    /// Removes the value; false when there is no such value or the key is read-only.
    bool DeleteValue(const std::string& name);

    /// A REG_DWORD of 4 bytes, as a signed number.
    int32_t ReadInteger(const std::string& name) const;
    /// A REG_DWORD of 4 bytes; any non-zero number is true.
    bool ReadBool(const std::string& name) const;
    /// A REG_BINARY of exactly 8 bytes: an IEEE 754 double, little-endian.
    double ReadFloat(const std::string& name) const;
    /// A REG_SZ or REG_EXPAND_SZ (not expanded), up to its first NUL; characters outside code
    /// page 1252 read as "?". A missing value, an empty value of any type, or no open key gives
    /// an empty text; a value of another type throws.
    std::string ReadString(const std::string& name) const;
    /// The bytes of a REG_BINARY.
    std::vector<uint8_t> ReadBinaryData(const std::string& name) const;

    /// Stores a REG_DWORD.
    void WriteInteger(const std::string& name, int32_t value);
    /// Stores a REG_DWORD of 1 or 0.
    void WriteBool(const std::string& name, bool value);
    /// Stores a REG_BINARY of 8 bytes.
    void WriteFloat(const std::string& name, double value);
    /// Stores a REG_SZ.
    void WriteString(const std::string& name, const std::string& value);
    /// Stores a REG_EXPAND_SZ.
    void WriteExpandString(const std::string& name, const std::string& value);
    /// Stores a REG_BINARY.
    void WriteBinaryData(const std::string& name, const std::vector<uint8_t>& data);

  private:
    struct State;
    bool Open(const std::string& path, bool writable, bool canCreate);
    void Store(const std::string& name, uint32_t type, std::vector<uint8_t> data);

    std::unique_ptr<State> state_;
};

}  // namespace registry
