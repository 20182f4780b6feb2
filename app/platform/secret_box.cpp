/*
 * Seals and opens short secrets with AES-256-GCM under a 32-byte key kept in a file, which is
 * created on first use. key() reads the file under a mutex and caches it, creating a fresh random
 * key only when the file is absent; seal() and open() both go through it. A sealed value is the
 * prefix followed by base64 of nonce, ciphertext and tag. open() passes unprefixed text through
 * unchanged and returns no value when the data is damaged or fails authentication. secretsEqual
 * compares two strings without stopping at the first differing byte.
 */
#include "platform/secret_box.h"

#include "platform/app_error.h"
#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sizes in bytes of the key, the GCM nonce and the authentication tag; a sealed value's raw bytes
// are nonce, ciphertext and tag, in that order.
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Reads errno when called, so callers that want a particular failure's text must call it before
// another system call changes errno.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Reads the whole key file; an empty result with error set on failure.
QByteArray readKeyFile(const QByteArray &path, QString &error, bool &missing) {
    // missing is true only when open failed with ENOENT; any other failure, including a file of
    // the wrong size, leaves it false, so key() does not replace an existing file.
    missing = false;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        error = errnoText();
        return {};
    }
    // One byte more than a key is read so an oversized file shows up: a 33-byte file fills the
    // buffer and fails the size check below.
    QByteArray data(kKeySize + 1, Qt::Uninitialized);
    qsizetype total = 0;
    while (total < data.size()) {
        const ssize_t n = ::read(fd, data.data() + total, size_t(data.size() - total));
        // Interrupted reads are retried; a read of zero bytes means end of file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errnoText();
            ::close(fd);
            return {};
        }
        if (n == 0)
            break;
        total += n;
    }
    ::close(fd);
    // Only a file of exactly kKeySize bytes counts; an empty file gives total 0 and the same
    // error.
    if (total != kKeySize) {
        error = QStringLiteral("the key file does not hold a key");
        return {};
    }
    data.truncate(kKeySize);
    return data;
}

// Loops over partial writes; a write of zero bytes counts as failure so the loop cannot spin.
bool writeAll(int fd, const unsigned char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Makes a new key file without ever exposing a partial or world-readable key: written to
// a private temporary file, then linked into place (which fails if another process won).
void createKeyFile(const QString &path) {
    // Only the innermost folder is made with mode 0700 through mkdir; its parents come from mkpath
    // with default permissions. EEXIST is accepted in case another process made it in between.
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray folderName = QFile::encodeName(folder);
    if (!QDir(folder).exists()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (!QDir().mkpath(parent))
            throw AppError(QStringLiteral("Cannot create the folder %1").arg(parent));
        if (::mkdir(folderName.constData(), 0700) != 0 && errno != EEXIST)
            throw AppError(QStringLiteral("Cannot create the folder %1: %2").arg(folder, errnoText()));
    }
    unsigned char key[kKeySize];
    if (RAND_bytes(key, kKeySize) != 1)
        throw AppError(QStringLiteral("No random bytes for a new secret key"));

    // mkostemp replaces the six X characters in place, so temp then holds the real temporary name.
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        throw AppError(QStringLiteral("Cannot write the secret key in %1: %2").arg(folder, errnoText()));
    // fchmod sets 0600 whatever mode mkostemp used; fsync makes the key durable before it becomes
    // visible under its final name.
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, key, kKeySize) && ::fsync(fd) == 0;
    // The key is wiped from the stack right after writing, before any error is handled, and errno
    // is captured before close can change it.
    OPENSSL_cleanse(key, kKeySize);
    const QString writeError = errnoText();
    ::close(fd);
    if (!written) {
        ::unlink(temp.constData());
        throw AppError(QStringLiteral("Cannot write the secret key in %1: %2").arg(folder, writeError));
    }
    // link, unlike rename, fails with EEXIST when the target exists, so a key another process
    // stored first is kept; the temporary name is removed either way, and key() then reads
    // whichever file is in place.
    const int linked = ::link(temp.constData(), QFile::encodeName(path).constData());
    const int linkErrno = errno;
    ::unlink(temp.constData());
    if (linked != 0 && linkErrno != EEXIST) {
        errno = linkErrno;
        throw AppError(QStringLiteral("Cannot store the secret key %1: %2").arg(path, errnoText()));
    }
    // Syncing the folder makes the new directory entry durable; a folder that cannot be opened is
    // ignored.
    if (const int dirFd = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace

SecretBox::SecretBox(QString keyFile)
    : _keyFile(keyFile.isEmpty() ? defaultKeyFile() : std::move(keyFile)) {}

// An empty or relative XDG_CONFIG_HOME is ignored in favour of .config in the home folder.
QString SecretBox::defaultKeyFile() {
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(config).filePath(QStringLiteral("velloway/secret.key"));
}

bool SecretBox::isSealed(const QString &stored) { return stored.startsWith(QLatin1String(prefix)); }

// The key is cached only after a successful read, so a failed call lets a later one try again; the
// mutex also keeps threads of this process from creating the file at the same time.
QByteArray SecretBox::key() const {
    std::lock_guard lock(_mutex);
    if (!_key.isEmpty())
        return _key;
    const QByteArray path = QFile::encodeName(_keyFile);
    QString error;
    bool missing = false;
    QByteArray key = readKeyFile(path, error, missing);
    // The read after creation picks up either this process's key or the one another process linked
    // first.
    if (key.isEmpty() && missing) {
        createKeyFile(_keyFile);
        key = readKeyFile(path, error, missing);
    }
    if (key.isEmpty())
        throw AppError(QStringLiteral("Cannot read the secret key %1: %2").arg(_keyFile, error));
    _key = key;
    return _key;
}

QString SecretBox::seal(const QString &plain) const {
    const QByteArray k = key();
    const QByteArray text = plain.toUtf8();
    // Layout: 12-byte nonce, ciphertext as long as the UTF-8 text (GCM adds no padding), then the
    // 16-byte tag; a 5-byte text gives 33 raw bytes.
    QByteArray out(kNonceSize + text.size() + kTagSize, Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    auto *cipher = nonce + kNonceSize;
    auto *tag = cipher + text.size();
    // A fresh random nonce for every seal, since a GCM nonce must never repeat under one key.
    if (RAND_bytes(nonce, kNonceSize) != 1)
        throw AppError(QStringLiteral("No random bytes to seal a secret"));

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The IV length is set before the key and nonce are given, hence the two-step init.
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char *>(k.constData()), nonce) == 1 &&
        EVP_EncryptUpdate(ctx.get(), cipher, &len,
                          reinterpret_cast<const unsigned char *>(text.constData()),
                          int(text.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    if (!ok)
        throw AppError(QStringLiteral("Cannot seal a secret"));
    return QLatin1String(prefix) + QString::fromLatin1(out.toBase64());
}

std::optional<QString> SecretBox::open(const QString &stored) const {
    if (!isSealed(stored))
        return stored; // legacy plain value
    // AbortOnBase64DecodingErrors makes invalid characters fail the decoding instead of being
    // skipped.
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.mid(int(std::strlen(prefix))).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray &raw = decoded.decoded;
    // At least a nonce and a tag must be present; an empty text seals to exactly 28 raw bytes.
    if (!decoded || raw.size() < kNonceSize + kTagSize) {
        devLog(QStringLiteral("[secret-box] A stored secret is damaged and was not used"));
        return std::nullopt;
    }
    QByteArray k;
    // A key failure is logged and reported as no value instead of propagating, unlike in seal(),
    // which throws.
    try {
        k = key();
    } catch (const AppError &e) {
        devLog(QStringLiteral("[secret-box] ") + e.message());
        return std::nullopt;
    }
    const auto *nonce = reinterpret_cast<const unsigned char *>(raw.constData());
    const auto *cipher = nonce + kNonceSize;
    const int cipherSize = int(raw.size()) - kNonceSize - kTagSize;
    // The expected tag must be set before DecryptFinal, which is where GCM checks it.
    QByteArray tag = raw.right(kTagSize);
    QByteArray plain(cipherSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plain.data());

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0, finalLen = 0;
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char *>(k.constData()), nonce) == 1 &&
        EVP_DecryptUpdate(ctx.get(), out, &len, cipher, cipherSize) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), out + len, &finalLen) == 1;
    if (!ok) {
        // Bytes decrypted from a value that failed the check are wiped before they are dropped.
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        devLog(QStringLiteral("[secret-box] A stored secret failed its integrity check and was not used"));
        return std::nullopt;
    }
    return QString::fromUtf8(plain);
}

bool secretsEqual(const QString &a, const QString &b) {
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // Runs over the longer length and folds in the length difference, so the time depends on the
    // lengths, not on where the contents first differ.
    const qsizetype length = std::max(x.size(), y.size());
    unsigned difference = unsigned(x.size() ^ y.size());
    for (qsizetype i = 0; i < length; ++i)
        difference |= unsigned(quint8(i < x.size() ? x[i] : 0) ^ quint8(i < y.size() ? y[i] : 0));
    return difference == 0;
}
