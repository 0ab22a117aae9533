/*
 * Encrypts short secrets with AES-256-GCM under one random key per user, and checks them when they
 * are opened again. Both directions get the key from readKey, which opens and checks the file on
 * each call, so no key is kept in memory between calls. Encrypting makes a key when there is none;
 * decrypting and the status query do not. Trouble with the key file travels as
 * EProtectionKeyError: ProtectForUser lets it out, ProtectionKeyStatus turns it into a state with
 * a text, and UnprotectForUser turns it into nullopt.
 */
#include "platform/ProtectedData.h"

#include "platform/Exceptions.h"
#include "platform/UserPaths.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

constexpr std::string_view kMagic = "QPW1";
constexpr std::size_t kKeySize = 32, kNonceSize = 12, kTagSize = 16;
using TKey = std::array<std::uint8_t, kKeySize>;

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Owns an open descriptor; a negative one stands for a failed open and is left alone. A copy would
// close the same descriptor twice, so keep it a local.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// "the key file PATH cannot be read: Permission denied".
EProtectionKeyError keyError(const std::string& what, int err) {
    return EProtectionKeyError("the key file " + ProtectionKeyPath().string() + " " + what +
                               (err ? std::string(": ") + std::strerror(err) : std::string()));
}

// Returns fewer bytes than asked only at the end of the file, and a negative value with errno set
// on an error. So readKey can take a short count as a short file, not as an interrupted read.
ssize_t readFully(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return n;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Reads the key; nullopt when there is none yet.
std::optional<TKey> readKey() {
    Fd f{open(ProtectionKeyPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (f.fd < 0) {
        // Only "no such file" counts as no key. Were other errors taken for it too, ProtectForUser
        // would go on to make a key where one already exists.
        if (errno == ENOENT) return std::nullopt;
        throw keyError("cannot be opened", errno);
    }
    struct stat st {};
    // Asked of the open descriptor, not of the path, so the checks concern the very file that is
    // read below.
    if (fstat(f.fd, &st) != 0) throw keyError("cannot be read", errno);
    if (!S_ISREG(st.st_mode)) throw keyError("is damaged (it is not a file)", 0);
    if (st.st_uid != geteuid()) throw keyError("belongs to another user", 0);
    // Keep it the user's own even if someone loosened its mode.
    if ((st.st_mode & 077) != 0 && fchmod(f.fd, 0600) != 0)
        throw keyError("cannot be made private", errno);
    TKey key{};
    std::uint8_t extra;
    const ssize_t size = readFully(f.fd, key.data(), key.size());
    // Tries for one byte past the key: a file of 33 bytes gives size 32 and more 1 and is refused,
    // one of 31 gives size 31 and skips this read.
    const ssize_t more = size == static_cast<ssize_t>(key.size()) ? readFully(f.fd, &extra, 1) : 0;
    if (size < 0 || more < 0) throw keyError("cannot be read", errno);
    if (size != static_cast<ssize_t>(key.size()) || more != 0)
        throw keyError("is damaged (it must hold exactly 32 bytes)", 0);
    return key;
}

TKey createKey() {
    TKey key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        throw keyError("cannot be made: no random bytes", 0);
    const auto path = ProtectionKeyPath();
    try {
        CreatePrivateDirectories(path.parent_path());
    } catch (const EOSError& e) {
        // Callers tell key trouble by EProtectionKeyError, so a folder that cannot be made is
        // reported as that too.
        throw EProtectionKeyError(e.what());
    }
    // O_EXCL: of two runs creating the key at once, one wins and the other reads its key.
    Fd f{open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (f.fd < 0) {
        if (errno == EEXIST)
            if (auto existing = readKey()) return *existing;
        throw keyError("cannot be made", errno);
    }
    if (write(f.fd, key.data(), key.size()) != static_cast<ssize_t>(key.size()) ||
        fsync(f.fd) != 0) {
        // Saved first, as unlink may change errno. Without the unlink a partly written key would
        // stay behind, and later reads would refuse it as damaged.
        const int err = errno;
        unlink(path.c_str());
        throw keyError("cannot be written", err);
    }
    return key;
}

} // namespace

std::filesystem::path ProtectionKeyPath() {
    return UserDataDir() / "Orvantis" / "Quillon" / "protection.key";
}

TProtectionKeyStatus ProtectionKeyStatus() {
    try {
        // An empty result means ksUsable with no problem text; the key has then passed the checks
        // of a real read.
        if (readKey()) return {};
        return {TProtectionKeyStatus::ksMissing,
                "the key file " + ProtectionKeyPath().string() + " is missing"};
    } catch (const EProtectionKeyError& e) {
        return {TProtectionKeyStatus::ksUnusable, e.what()};
    }
}

bool IsProtectedForm(const std::vector<std::uint8_t>& data) {
    // The least size is 4 + 12 + 16 = 32 bytes, which is what an empty secret gives.
    // UnprotectForUser relies on this check when it subtracts these sizes without wrapping round.
    return data.size() >= kMagic.size() + kNonceSize + kTagSize &&
           std::memcmp(data.data(), kMagic.data(), kMagic.size()) == 0;
}

std::vector<std::uint8_t> ProtectForUser(std::string_view plain) {
    std::optional<TKey> key = readKey();
    if (!key) key = createKey();

    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    // Fresh for each call, as GCM must not see the same nonce twice under one key. The same secret
    // therefore gives different bytes each time.
    std::array<std::uint8_t, kNonceSize> nonce{};
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1)
        throw Exception("Cannot protect the password: no random bytes");
    out.insert(out.end(), nonce.begin(), nonce.end());

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    const std::size_t head = out.size();
    // GCM output is as long as its input, so a secret of 5 bytes makes 4 + 12 + 5 + 16 = 37 bytes
    // in all.
    out.resize(head + plain.size() + kTagSize);
    int len = 0, fin = 0;
    // The chain stops at the first step that fails. The tag exists only after the final step, and
    // 12 bytes is GCM's default nonce length in OpenSSL, so none is set.
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data() + head, &len,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + head + len, &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                            out.data() + head + len + fin) != 1)
        throw Exception("Cannot protect the password: encryption failed");
    out.resize(head + static_cast<std::size_t>(len + fin) + kTagSize);
    return out;
}

std::optional<std::string> UnprotectForUser(const std::vector<std::uint8_t>& data) {
    if (!IsProtectedForm(data)) return std::nullopt;
    std::optional<TKey> key;
    try {
        key = readKey();
    } catch (const Exception&) {
        return std::nullopt;
    }
    if (!key) return std::nullopt;

    const std::uint8_t* nonce = data.data() + kMagic.size();
    const std::uint8_t* cipher = nonce + kNonceSize;
    const std::size_t cipherSize = data.size() - kMagic.size() - kNonceSize - kTagSize;
    std::vector<std::uint8_t> tag(data.end() - kTagSize, data.end());

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    std::string plain(cipherSize, '\0');
    int len = 0, fin = 0;
    auto* outBuf = reinterpret_cast<unsigned char*>(plain.data());
    // The update step writes plain text before anything is verified. Only the final step compares
    // the tag, which must be set before it, so plain is not returned until that step has
    // succeeded.
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), outBuf, &len, cipher, static_cast<int>(cipherSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), outBuf + len, &fin) != 1)
        return std::nullopt;
    plain.resize(static_cast<std::size_t>(len + fin));
    return plain;
}

} // namespace quillon
