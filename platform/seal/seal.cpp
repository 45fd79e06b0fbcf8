#include "seal.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

#include "regular_file.h"
#include "replace_file.h"
#include "user_folders.h"

namespace seal {
namespace {

constexpr size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr size_t kNonceSize = crypto_secretbox_NONCEBYTES;
constexpr size_t kMacSize = crypto_secretbox_MACBYTES;

// The key bytes, wiped when they go out of scope.
struct SecretKey {
    std::array<unsigned char, kKeySize> bytes{};
    SecretKey() = default;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

enum class KeyState { Read, Missing, Unusable };

void InitSodium() {
    if (sodium_init() < 0) throw ESealError("The sealing library cannot start");
}

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Reads the key into `key`. Only a regular file of the user's own that no one else may use counts
// as the key, and it is exactly the key: anything else is not used, and `problem` says why. The
// name is never followed as a link, and nothing is opened in a way that could wait.
KeyState ReadKey(const std::string& path, SecretKey& key, std::string& problem) {
    auto unusable = [&problem](std::string why) {
        problem = std::move(why);
        return KeyState::Unusable;
    };
    auto cannotRead = [&unusable] {
        return unusable(std::string("it cannot be read (") + std::strerror(errno) + ")");
    };
    const os::OpenedFile file = os::OpenRegularToRead(path, /*followLinks=*/false);
    switch (file.found) {
        case os::Found::Regular:
            break;
        case os::Found::Missing:
            return KeyState::Missing;
        case os::Found::Link:
            return unusable("it is a symbolic link");
        case os::Found::Folder:
        case os::Found::Other:
            return unusable("it is not a regular file");
        case os::Found::Failed:
            return cannotRead();
    }
    const int fd = file.fd;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    const struct stat& info = file.info;
    if (info.st_uid != geteuid()) return unusable("it belongs to another user");
    if ((info.st_mode & 077) != 0) {
        return unusable("group or others have access to it (mode " + ModeText(info.st_mode) + ")");
    }
    // One byte more than the key is asked for, to tell a longer file.
    std::array<unsigned char, kKeySize + 1> bytes{};
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            sodium_memzero(bytes.data(), bytes.size());
            return cannotRead();
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    std::copy_n(bytes.begin(), kKeySize, key.bytes.begin());
    sodium_memzero(bytes.data(), bytes.size());
    if (got != kKeySize) return unusable("it is not " + std::to_string(kKeySize) + " bytes long");
    return KeyState::Read;
}

void Report(const std::string& path, const std::string& problem) {
    std::cerr << program_invocation_short_name << ": the sealing key " << path
              << " is not used: " << problem << '\n';
}

// Makes a new key file without ever replacing one that another process made meanwhile: the key
// is written and synced beside its name, then linked to it, which fails if the name is taken.
void MakeKey(const std::string& path) {
    const std::string folder = path.substr(0, path.rfind('/'));
    auto fail = [](const std::string& what) {
        throw ESealError("Cannot make the sealing key: " + what + ": " + std::strerror(errno));
    };
    if (!os::MakeFolders(folder)) fail(folder);
    SecretKey key;
    randombytes_buf(key.bytes.data(), key.bytes.size());
    const std::string_view bytes(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
    if (!os::CreateFileOnce(path, bytes, 0600) && errno != EEXIST) fail(path);
}

}  // namespace

std::string KeyFilePath() {
    const std::string root = os::DataFolder();
    return root.empty() ? std::string() : root + "/Velnor/seal.key";
}

std::vector<uint8_t> Seal(const std::string& plain) {
    InitSodium();
    const std::string path = KeyFilePath();
    if (path.empty()) throw ESealError("No home folder for the sealing key");
    SecretKey key;
    std::string problem;
    KeyState state = ReadKey(path, key, problem);
    if (state == KeyState::Missing) {
        MakeKey(path);
        state = ReadKey(path, key, problem);
    }
    if (state == KeyState::Missing) problem = "it is gone";
    if (state != KeyState::Read) {
        Report(path, problem);
        throw ESealError("The sealing key " + path + " is not used: " + problem);
    }

    std::vector<uint8_t> blob(kNonceSize + kMacSize + plain.size());
    randombytes_buf(blob.data(), kNonceSize);
    crypto_secretbox_easy(blob.data() + kNonceSize,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                          blob.data(), key.bytes.data());
    return blob;
}

bool Unseal(const std::vector<uint8_t>& blob, std::string& plain) {
    plain.clear();
    if (blob.size() < kNonceSize + kMacSize || sodium_init() < 0) return false;
    const std::string path = KeyFilePath();
    if (path.empty()) return false;
    SecretKey key;
    std::string problem;
    const KeyState state = ReadKey(path, key, problem);
    if (state == KeyState::Unusable) Report(path, problem);
    if (state != KeyState::Read) return false;
    std::string opened(blob.size() - kNonceSize - kMacSize, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(opened.data()),
                                   blob.data() + kNonceSize, blob.size() - kNonceSize, blob.data(),
                                   key.bytes.data()) != 0) {
        return false;
    }
    plain = std::move(opened);
    return true;
}

}  // namespace seal
