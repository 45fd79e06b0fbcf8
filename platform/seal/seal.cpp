#include "seal.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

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

// A key file is exactly the key: anything longer or shorter is not used.
KeyState ReadKey(const std::string& path, SecretKey& key) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? KeyState::Missing : KeyState::Unusable;
    size_t got = 0;
    unsigned char extra = 0;
    bool ok = true;
    while (ok && got < kKeySize) {
        const ssize_t n = read(fd, key.bytes.data() + got, kKeySize - got);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) got += static_cast<size_t>(n);
    }
    if (ok) {
        ssize_t n;
        do {
            n = read(fd, &extra, 1);
        } while (n < 0 && errno == EINTR);
        ok = n == 0;
    }
    close(fd);
    return ok ? KeyState::Read : KeyState::Unusable;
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
    KeyState state = ReadKey(path, key);
    if (state == KeyState::Missing) {
        MakeKey(path);
        state = ReadKey(path, key);
    }
    if (state != KeyState::Read) throw ESealError("The sealing key " + path + " cannot be read");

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
    SecretKey key;
    if (path.empty() || ReadKey(path, key) != KeyState::Read) return false;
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
