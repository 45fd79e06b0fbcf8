/*
 * Implements the settings Key on top of the registry-export text form. A key path under Software
 * names one .reg file below the config folder. Open reads that file whole, parses it and picks the
 * section for the key; the values of that section are then read and changed in memory through a
 * name index. CloseKey, which the destructor and the next Open also run, writes the whole file
 * back only when the key is writable and something changed, replacing it atomically. A file that
 * cannot be read or parsed is renamed aside rather than overwritten.
 */
#include "registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unordered_map>

#include "regfile.h"
#include "regular_file.h"
#include "replace_file.h"
#include "user_folders.h"

namespace registry {
namespace {

// The key path's parts below "Software", or nothing when it names no key of this store.
std::vector<std::string> KeyParts(const std::string& path) {
    // Splits on backslashes after dropping one leading backslash: "Software\Velnor\Ticklog" gives
    // {"Software", "Velnor", "Ticklog"}. A trailing or doubled backslash yields an empty part,
    // which the checks below reject.
    std::string_view rest = path;
    if (rest.starts_with('\\')) rest.remove_prefix(1);
    std::vector<std::string> parts;
    while (true) {
        const size_t slash = rest.find('\\');
        parts.emplace_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // A bare "Software" is refused: that first part is dropped when the file path is built, so at
    // least one more part must remain to name the file.
    if (parts.size() < 2 || !regfile::SameName(parts.front(), "Software")) return {};
    // Each part becomes a folder or file name, so ".", "..", "/" and NUL are refused to keep the
    // file inside the config folder and expressible as a path.
    for (const auto& part : parts) {
        if (part.empty() || part == "." || part == ".." ||
            part.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
            return {};
        }
    }
    return parts;
}

std::string ErrorText() {
    return std::strerror(errno);
}

// What a key's file turned out to be when it was read.
struct FileFound {
    enum class Kind {
        Missing,   // nothing there, or no folder for it
        Read,      // a regular file, read whole
        Folder,    // a folder where the file belongs: nothing is read or written there
        Unusable,  // something that cannot be read as a key's file; `problem` says why
    };
    Kind kind;
    std::string problem;
};

FileFound Unusable(std::string problem) {
    return {FileFound::Kind::Unusable, std::move(problem)};
}

FileFound CannotRead() {
    return Unusable("cannot be read (" + ErrorText() + ")");
}

// Reads a regular file whole; anything else at the path is never opened (os::OpenRegularToRead).
FileFound ReadKeyFile(const std::string& path, std::string& bytes) {
    // Appends to `bytes`, so the caller passes it empty. Found::Link and Found::Other both give
    // "is not a regular file", so both are moved aside by the caller.
    const os::OpenedFile file = os::OpenRegularToRead(path);
    switch (file.found) {
        case os::Found::Regular:
            break;
        case os::Found::Missing:
            return {FileFound::Kind::Missing, {}};
        case os::Found::Folder:
            return {FileFound::Kind::Folder, {}};
        case os::Found::Link:
        case os::Found::Other:
            return Unusable("is not a regular file");
        case os::Found::Failed:
            return CannotRead();
    }
    char buffer[65536];
    while (true) {
        const ssize_t got = read(file.fd, buffer, sizeof buffer);
        // A read cut short by a signal is simply retried.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // The error text is taken before close so that errno still describes the failed read.
            const FileFound failed = CannotRead();
            close(file.fd);
            return failed;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    close(file.fd);
    return {FileFound::Kind::Read, {}};
}

void Notice(const std::string& text) {
    std::cerr << program_invocation_short_name << ": " << text << '\n';
}

// Keeps a file that cannot be used out of the way of the next save, under the file's name with
// ".bad" added (one copy: a later one replaces it). A rename needs no access to the file itself.
// False when it could not be moved: the file must then not be written over. `saving` tells
// whether a new file takes its place at once, or the settings it held are missing.
bool MoveAside(const std::string& path, const std::string& problem, bool saving) {
    // rename replaces an earlier ".bad" file in the same step.
    const std::string aside = path + ".bad";
    if (rename(path.c_str(), aside.c_str()) != 0) {
        Notice("the settings file " + path + " " + problem + " and cannot be moved to " + aside +
               " (" + ErrorText() + "); it is left as it is and no settings are saved");
        return false;
    }
    Notice("the settings file " + path + " " + problem + "; moved it to " + aside +
           (saving ? ", the settings are saved to a new file" : ", the default settings are used"));
    return true;
}

// Replaces the file at `path` with `bytes` so that a crash at any moment leaves either the old or
// the new file in place. A link at `path` (a dotfile manager's) stays: the file it leads to is
// replaced.
void ReplaceFile(const std::string& path, const std::string& bytes) {
    // KeyFilePath always puts a '/' before the file name, so this is the folder that holds the
    // file; it is made first because a new key's folders may not exist yet.
    const std::string folder = path.substr(0, path.rfind('/'));
    auto fail = [&path](const std::string& reason) {
        throw ERegistryException("Failed to write " + path + ": " + reason);
    };
    if (!os::MakeFolders(folder)) fail(ErrorText());
    if (os::ReplaceFile(os::LinkedFile(path), bytes, 0600) != os::Replaced::Yes) {
        fail(ErrorText());
    }
}

// Two zero bytes: the UTF-16LE NUL that ends REG_SZ and REG_EXPAND_SZ data as the platform stores
// it.
std::vector<uint8_t> WithTerminator(std::vector<uint8_t> text) {
    text.push_back(0);
    text.push_back(0);
    return text;
}

std::string GetDataFailed(const std::string& name) {
    return "Failed to get data for '" + name + "'";
}

std::string InvalidType(const std::string& name) {
    return "Invalid data type for '" + name + "'";
}

}  // namespace

// The open key: the whole parsed file, which is written back whole, and the index of the key's
// section in it. `dirty` is set by every change and by creating the key, and CloseKey writes only
// when both it and `writable` are set.
struct Key::State {
    std::string filePath;
    bool writable = false;
    bool dirty = false;
    regfile::File file;
    size_t section = 0;

    // The open section's values by name, ASCII letters folded as the names compare.
    std::unordered_map<std::string, size_t> valueAt;

    std::vector<regfile::Value>& values() { return file.sections[section].values; }

    static std::string Folded(std::string name) {
        for (char& c : name) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return name;
    }
    // valueAt holds positions in values(), so after any erase this must run again; append keeps
    // both in step by itself.
    void index() {
        valueAt.clear();
        // emplace keeps the first entry for a folded name, so when the file holds one name twice
        // in different case, the earlier value is the one found.
        for (size_t i = 0; i < values().size(); ++i) valueAt.emplace(Folded(values()[i].name), i);
    }
    regfile::Value* find(const std::string& name) {
        // Callers pass code page 1252 names while the stored names are UTF-8, so the name is
        // converted before it is folded.
        const auto at = valueAt.find(Folded(regfile::Cp1252ToUtf8(name)));
        return at == valueAt.end() ? nullptr : &values()[at->second];
    }
    void append(regfile::Value value) {
        valueAt.emplace(Folded(value.name), values().size());
        values().push_back(std::move(value));
    }
};

// The "Software" part (index 0) is left out: "Software\Velnor\Ticklog" becomes <config
// folder>/Velnor/Ticklog.reg. An empty config folder, like a rejected path, gives an empty result.
std::string KeyFilePath(const std::string& path) {
    const auto parts = KeyParts(path);
    const std::string root = os::ConfigFolder();
    if (parts.empty() || root.empty()) return {};
    std::string file = root;
    for (size_t i = 1; i < parts.size(); ++i) file += "/" + parts[i];
    return file + ".reg";
}

Key::Key() = default;

// A destructor must not throw, so a failed write is dropped here; calling CloseKey first is the
// way to see it.
Key::~Key() {
    try {
        CloseKey();
    } catch (const ERegistryException&) {
    }
}

bool Key::OpenKey(const std::string& path, bool canCreate) {
    return Open(path, true, canCreate);
}

bool Key::OpenKeyReadOnly(const std::string& path) {
    return Open(path, false, false);
}

// Any open key is closed first, so even a failed open leaves no key open, and a failed write of
// the old key throws before anything is read.
bool Key::Open(const std::string& path, bool writable, bool canCreate) {
    CloseKey();
    const auto parts = KeyParts(path);
    auto state = std::make_unique<State>();
    state->filePath = KeyFilePath(path);
    state->writable = writable;
    if (state->filePath.empty()) return false;

    // The section header this key has in the file, e.g.
    // "HKEY_CURRENT_USER\Software\Velnor\Ticklog"; Software stays in it though not in the file
    // path.
    std::string sectionPath = "HKEY_CURRENT_USER";
    for (const auto& part : parts) sectionPath.append(1, '\\').append(regfile::Cp1252ToUtf8(part));

    std::string bytes;
    FileFound found = ReadKeyFile(state->filePath, bytes);
    std::optional<regfile::File> parsed;
    if (found.kind == FileFound::Kind::Read) {
        parsed = regfile::Parse(bytes);
        // A file that reads but does not parse is treated like an unreadable one, so it is moved
        // aside below rather than overwritten.
        if (!parsed) found = Unusable("cannot be parsed");
    }
    if (found.kind == FileFound::Kind::Folder) {
        Notice("the settings file " + state->filePath + " is a folder; it is left as it is and " +
               (canCreate ? "no settings are saved" : "the default settings are used"));
        return false;
    }
    // After a successful move `parsed` is empty, so the key starts from an empty file and, if
    // created, is saved as a new file.
    if (found.kind == FileFound::Kind::Unusable &&
        !MoveAside(state->filePath, found.problem, canCreate)) {
        return false;
    }
    if (parsed) state->file = std::move(*parsed);
    auto& sections = state->file.sections;
    state->section = sections.size();
    // The loop does not stop at a match, so when the file holds the same section twice the last
    // one is used.
    for (size_t i = 0; i < sections.size(); ++i) {
        if (regfile::SameName(sections[i].path, sectionPath)) state->section = i;
    }
    if (state->section == sections.size()) {
        // No such key: no file (an unusable one was moved aside), or one that holds other keys.
        if (!canCreate) return false;
        // The new section is marked dirty so that CloseKey writes the file even when no value is
        // ever stored.
        sections.push_back(regfile::Section{sectionPath, {}});
        state->section = sections.size() - 1;
        state->dirty = true;
    }
    // When canCreate is set the folders are made now, whether the key was found or created;
    // failing here leaves no key open.
    if (canCreate && !os::MakeFolders(state->filePath.substr(0, state->filePath.rfind('/')))) {
        return false;
    }
    state->index();
    // state_ is set only here, after every check has passed.
    state_ = std::move(state);
    return true;
}

void Key::CloseKey() {
    if (!state_) return;
    // The state is moved out before writing, so the key counts as closed even when ReplaceFile
    // throws.
    const auto state = std::move(state_);
    if (state->writable && state->dirty) ReplaceFile(state->filePath, regfile::Format(state->file));
}

bool Key::ValueExists(const std::string& name) const {
    return state_ != nullptr && state_->find(name) != nullptr;
}

DataType Key::GetDataType(const std::string& name) const {
    const regfile::Value* value = state_ ? state_->find(name) : nullptr;
    if (value == nullptr) return DataType::Unknown;
    switch (value->type) {
        case regfile::kString:
            return DataType::String;
        case regfile::kExpandString:
            return DataType::ExpandString;
        case regfile::kDword:
            return DataType::Integer;
        case regfile::kBinary:
            return DataType::Binary;
        default:
            return DataType::Unknown;
    }
}

bool Key::DeleteValue(const std::string& name) {
    if (!state_ || !state_->writable) return false;
    const regfile::Value* value = state_->find(name);
    if (value == nullptr) return false;
    // The pointer's offset in the vector gives the position to erase; every later value shifts
    // down, so the index is rebuilt.
    state_->values().erase(state_->values().begin() + (value - state_->values().data()));
    state_->index();
    state_->dirty = true;
    return true;
}

int32_t Key::ReadInteger(const std::string& name) const {
    const regfile::Value* value = state_ ? state_->find(name) : nullptr;
    if (value == nullptr) throw ERegistryException(GetDataFailed(name));
    if (value->type != regfile::kDword) throw ERegistryException(InvalidType(name));
    if (value->data.size() != 4) throw ERegistryException(GetDataFailed(name));
    const auto& d = value->data;
    // Little-endian: bytes 01 00 00 00 give 1 and FF FF FF FF give -1. The top byte is widened to
    // unsigned first so that its shift into bit 31 is not done on a signed int.
    return static_cast<int32_t>(d[0] | (d[1] << 8) | (d[2] << 16) |
                                (static_cast<uint32_t>(d[3]) << 24));
}

bool Key::ReadBool(const std::string& name) const {
    return ReadInteger(name) != 0;
}

double Key::ReadFloat(const std::string& name) const {
    const regfile::Value* value = state_ ? state_->find(name) : nullptr;
    if (value == nullptr) throw ERegistryException(GetDataFailed(name));
    if (value->type != regfile::kBinary || value->data.size() != 8) {
        throw ERegistryException(InvalidType(name));
    }
    uint64_t bits = 0;
    // Walks from the last byte to the first, so data[0] ends up as the lowest byte, the same order
    // WriteFloat writes.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | value->data[i];
    return std::bit_cast<double>(bits);
}

std::string Key::ReadString(const std::string& name) const {
    const regfile::Value* value = state_ ? state_->find(name) : nullptr;
    // A missing or empty value gives an empty text before the type is looked at, so an empty value
    // of any type does not throw.
    if (value == nullptr || value->data.empty()) return {};
    if (value->type != regfile::kString && value->type != regfile::kExpandString) {
        throw ERegistryException(InvalidType(name));
    }
    return regfile::Utf16LeToCp1252(value->data);
}

std::vector<uint8_t> Key::ReadBinaryData(const std::string& name) const {
    const regfile::Value* value = state_ ? state_->find(name) : nullptr;
    if (value == nullptr) throw ERegistryException(GetDataFailed(name));
    if (value->type != regfile::kBinary) throw ERegistryException(InvalidType(name));
    return value->data;
}

void Key::Store(const std::string& name, uint32_t type, std::vector<uint8_t> data) {
    // A name with CR, LF or NUL could not be written as one line of the file, so it is refused
    // here rather than at save time.
    if (!state_ || !state_->writable ||
        name.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        throw ERegistryException("Failed to set data for '" + name + "'");
    }
    // An existing value keeps its stored name spelling and its place in the file; only type and
    // data change.
    if (regfile::Value* value = state_->find(name)) {
        value->type = type;
        value->data = std::move(data);
    } else {
        state_->append({regfile::Cp1252ToUtf8(name), type, std::move(data)});
    }
    state_->dirty = true;
}

void Key::WriteInteger(const std::string& name, int32_t value) {
    // Stored low byte first: -1 becomes FF FF FF FF, 258 becomes 02 01 00 00.
    const auto bits = static_cast<uint32_t>(value);
    Store(name, regfile::kDword,
          {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
           static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)});
}

void Key::WriteBool(const std::string& name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

void Key::WriteFloat(const std::string& name, double value) {
    auto bits = std::bit_cast<uint64_t>(value);
    std::vector<uint8_t> data;
    // Low byte first: 1.0, whose bits are 0x3FF0000000000000, becomes 00 00 00 00 00 00 F0 3F.
    for (int i = 0; i < 8; ++i, bits >>= 8) data.push_back(static_cast<uint8_t>(bits));
    Store(name, regfile::kBinary, std::move(data));
}

void Key::WriteString(const std::string& name, const std::string& value) {
    Store(name, regfile::kString, WithTerminator(regfile::Cp1252ToUtf16Le(value)));
}

void Key::WriteExpandString(const std::string& name, const std::string& value) {
    Store(name, regfile::kExpandString, WithTerminator(regfile::Cp1252ToUtf16Le(value)));
}

void Key::WriteBinaryData(const std::string& name, const std::vector<uint8_t>& data) {
    Store(name, regfile::kBinary, data);
}

}  // namespace registry
