/*
 * Encrypts short strings into self-contained blobs and decrypts them again, under a key that lives
 * in one per-user file. A blob holds the format byte, the nonce, the ciphertext and the tag, in
 * that order. Both directions read and check the key file on each call and then run the same
 * cipher routine, so nothing is cached and the file is the only shared state. Only encryption may
 * create the key, and only when the file is missing. Concurrent first uses, even in different
 * processes, agree on one key because the finished file is published by a link that cannot replace
 * another.
 */
#include "platform/secretstore.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/paths.h"
#include "platform/random.h"

namespace kvn {

namespace {

constexpr char kFolder[] = "kvnclient";
constexpr char kKeyFile[] = "userkey";
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr unsigned char kFormat = 1;
// 1 + 12 = 13, the offset where the ciphertext starts. An empty secret thus gives a blob of 13 + 0
// + 16 = 29 bytes, the shortest that UnprotectForUser accepts.
constexpr size_t kHeaderSize = 1 + kNonceSize;
// Associated data: a blob authenticates only for this use and this format.
constexpr char kContext[] = "KVN-user-secret";

// The key in memory, wiped when it goes.
struct TUserKey {
    // A plain memset just before the object dies could be optimised away; OPENSSL_cleanse is not.
    ~TUserKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
    unsigned char bytes[kKeySize];
};

// Missing alone lets ProtectForUser make a key. Other failures are Refused, so an existing but
// unusable key file is not replaced.
enum class TKeyState { Ok, Missing, Refused };

// Owns one descriptor and closes it at scope end. Copying is barred because two owners would close
// the same number twice; a negative one from a failed open is left alone.
class TFile {
  public:
    explicit TFile(int fd) : fd_(fd) {}
    ~TFile() {
        if (fd_ >= 0) close(fd_);
    }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// Continues after short reads and signals. End of file before size bytes is a failure, and out may
// then be partly filled.
bool ReadAll(int fd, unsigned char* out, size_t size) {
    while (size > 0) {
        ssize_t got = read(fd, out, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

std::string KeyDir() {
    return JoinPath(UserConfigDir(), kFolder);
}

TKeyState ReadKey(const std::string& path, TUserKey& key) {
    // No symlinks followed; non-blocking so that a FIFO planted there cannot hang us.
    TFile file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // errno still comes from open here, as the constructor makes no system call. A symlink as the
    // last path component fails with ELOOP and so ends as Refused.
    if (file.fd() < 0) return errno == ENOENT ? TKeyState::Missing : TKeyState::Refused;
    struct stat st {};
    // Checks the open descriptor rather than the path, so the file examined is the one read. Mode
    // 0600 & 077 gives 0 and passes; 0640 & 077 gives 040 and is refused.
    if (fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0 || st.st_size != static_cast<off_t>(kKeySize))
        return TKeyState::Refused;
    return ReadAll(file.fd(), key.bytes, kKeySize) ? TKeyState::Ok : TKeyState::Refused;
}

// Creates every missing folder of the path as private to the user.
bool MakePrivateDirs(const std::string& dir) {
    // Starting at 1 skips the root slash: "/a/b" makes "/a", then "/a/b" on the pass where slash
    // is npos. Folders that already exist keep their mode.
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        std::string part = dir.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

// Writes and syncs the key under a temporary name in the same folder before linking it, so a
// reader never finds a half-written key at the final path.
TKeyState CreateKey(TUserKey& key) {
    const std::string dir = KeyDir();
    const std::string path = UserKeyPath();
    if (!MakePrivateDirs(dir) || !OsRandomBytes(key.bytes, kKeySize)) return TKeyState::Refused;
    std::string temp = path + ".XXXXXX";
    bool written;
    {
        TFile file(mkostemp(temp.data(), O_CLOEXEC));  // mode 0600
        if (file.fd() < 0) return TKeyState::Refused;
        written = WriteAll(file.fd(), key.bytes, kKeySize) && fsync(file.fd()) == 0;
    }
    // link() never replaces: when another process made its key first, that key counts.
    const bool linked = written && link(temp.c_str(), path.c_str()) == 0;
    // Saved at once because unlink may overwrite errno. It has meaning only when written is true.
    const int linkError = errno;
    unlink(temp.c_str());
    if (linked) return TKeyState::Ok;
    // The other process's key replaces the bytes generated here, after passing the same checks as
    // on a normal read.
    if (written && linkError == EEXIST) return ReadKey(path, key);
    return TKeyState::Refused;
}

struct TCipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// AES-256-GCM of size bytes with the format byte and context as associated data. Encrypting
// writes the tag; decrypting checks it and fails on any change.
bool Gcm(bool encrypt, const TUserKey& key, const unsigned char* nonce, const unsigned char* in, size_t size,
         unsigned char* out, unsigned char* tag) {
    // The library takes lengths as int, so a larger size would be cut by the casts below.
    if (size > INT_MAX) return false;
    std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    const std::string aad = std::string(1, static_cast<char>(kFormat)) + kContext;
    int len = 0;
    // A null output pointer feeds the associated data, which must precede the text. No nonce
    // length is set because 12 bytes is the library's default for GCM.
    if (!ctx ||
        !EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce, encrypt ? 1 : 0) ||
        !EVP_CipherUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())))
        return false;
    if (size > 0 && !EVP_CipherUpdate(ctx.get(), out, &len, in, static_cast<int>(size))) return false;
    // The expected tag must be in place before the final call, which compares it; when encrypting,
    // the tag can be fetched only after that call.
    if (!encrypt && !EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, tag)) return false;
    int tail = 0;
    if (EVP_CipherFinal_ex(ctx.get(), out + len, &tail) != 1) return false;
    return !encrypt || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, tag) == 1;
}

unsigned char* Bytes(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

}  // namespace

std::string UserKeyPath() {
    return JoinPath(KeyDir(), kKeyFile);
}

// The two arguments must be different strings, since blob is emptied before plain is read.
bool ProtectForUser(const std::string& plain, std::string& blob) {
    blob.clear();
    TUserKey key;
    TKeyState state = ReadKey(UserKeyPath(), key);
    if (state == TKeyState::Missing) state = CreateKey(key);
    if (state != TKeyState::Ok) return false;
    std::string out(kHeaderSize + plain.size() + kTagSize, '\0');
    out[0] = static_cast<char>(kFormat);
    // A fresh nonce for each blob is essential: repeating one under the same key breaks GCM. For a
    // 5-byte secret the nonce sits at 1, the ciphertext at 13 and the tag at 18, 34 bytes in all.
    if (!OsRandomBytes(Bytes(out) + 1, kNonceSize) ||
        !Gcm(true, key, Bytes(out) + 1, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
             Bytes(out) + kHeaderSize, Bytes(out) + kHeaderSize + plain.size()))
        return false;
    blob = std::move(out);
    return true;
}

bool UnprotectForUser(const std::string& blob, std::string& plain) {
    plain.clear();
    // The length check also keeps the subtraction for size below from wrapping; a 34-byte blob
    // gives 34 - 13 - 16 = 5.
    if (blob.size() < kHeaderSize + kTagSize || static_cast<unsigned char>(blob[0]) != kFormat) return false;
    TUserKey key;
    if (ReadKey(UserKeyPath(), key) != TKeyState::Ok) return false;
    std::string work = blob;  // the tag buffer must be writable for the library
    const size_t size = blob.size() - kHeaderSize - kTagSize;
    std::string out(size, '\0');
    if (!Gcm(false, key, Bytes(work) + 1, Bytes(work) + kHeaderSize, size, Bytes(out),
             Bytes(work) + kHeaderSize + size)) {
        // Decryption writes its output before the tag is checked, so unverified text may be here;
        // it is wiped and never reaches plain.
        OPENSSL_cleanse(out.data(), out.size());
        return false;
    }
    plain = std::move(out);
    return true;
}

}  // namespace kvn
