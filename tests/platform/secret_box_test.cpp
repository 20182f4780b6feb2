/*
 * Tests SecretBox, which seals strings into "enc:v1:" values and opens them again, inside a
 * temporary home from TempHomeTest. The tests check several things: that sealing hides the
 * plaintext and differs on each call, and that the key file appears only on first use with private
 * modes in the XDG config location. They also check that values without the prefix pass through
 * open unchanged. Finally, tampered, truncated, foreign or unreadable values must give no value,
 * and no log line may carry the secret.
 */
#include "platform/app_error.h"
#include "platform/secret_box.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testing_support;

namespace {

// Keeps only the permission bits, including setuid, setgid and sticky, so results compare directly
// with 0600 or 0700. A failed stat returns 0, which matches no expected mode.
mode_t modeOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

class SecretBoxTest : public TempHomeTest {};

TEST_F(SecretBoxTest, SealedTextHidesThePlaintextAndOpensBack) {
    SecretBox box;
    const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.payload.sig-8062");
    const QString sealed = box.seal(token);
    EXPECT_TRUE(sealed.startsWith(QStringLiteral("enc:v1:")));
    EXPECT_FALSE(sealed.contains(token));
    // Checking a fragment as well as the whole token catches sealed text that still leaks part of
    // the plaintext.
    EXPECT_FALSE(sealed.contains(QStringLiteral("8062")));
    EXPECT_NE(box.seal(token), sealed) << "every seal uses a fresh nonce";
    EXPECT_EQ(box.open(sealed), token);

    // Another SecretBox of the same user (a later run) reads it.
    EXPECT_EQ(SecretBox().open(sealed), token);

    // Round-trips an empty string, non-ASCII text and a 5000-character string, so empty values and
    // Unicode must survive sealing.
    for (const QString &plain : {QString(), QStringLiteral("caf\u00e9 \u2603"), QString(5000, QLatin1Char('x'))})
        EXPECT_EQ(box.open(box.seal(plain)), plain);
}

TEST_F(SecretBoxTest, KeyFileIsPrivateUnderXdgConfigHome) {
    SecretBox box;
    const QString expected = home.path() + QStringLiteral("/.config/velloway/secret.key");
    EXPECT_EQ(box.keyFile(), expected);
    EXPECT_FALSE(QFile::exists(expected)) << "made on first use only";
    box.seal(QStringLiteral("pin"));
    ASSERT_TRUE(QFile::exists(expected));
    EXPECT_EQ(modeOf(expected), mode_t(0600));
    EXPECT_EQ(modeOf(QFileInfo(expected).absolutePath()), mode_t(0700));
    // The key must be exactly 32 bytes; the short-key test below shows a file of another length is
    // refused.
    EXPECT_EQ(QFileInfo(expected).size(), 32);
    // No temporary file left beside it.
    EXPECT_EQ(QDir(QFileInfo(expected).absolutePath()).entryList(QDir::Files),
              QStringList{QStringLiteral("secret.key")});

    // Without XDG_CONFIG_HOME the key lives in ~/.config.
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    // defaultKeyFile follows the environment at call time. With the variable unset it falls back
    // to the home's .config; with it set, it uses the new directory. The saved value is put back
    // afterwards for later tests in the process.
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SecretBox::defaultKeyFile(), expected);
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/elsewhere")).toLocal8Bit());
    EXPECT_EQ(SecretBox::defaultKeyFile(), home.path() + QStringLiteral("/elsewhere/velloway/secret.key"));
    qputenv("XDG_CONFIG_HOME", xdg);
}

// Values without the "enc:v1:" prefix come back from open exactly as they are. This includes an
// empty string and an "enc:v2:" prefix, so settings stored in the clear stay readable.
TEST_F(SecretBoxTest, LegacyPlainValuesReadAsTheyAre) {
    SecretBox box;
    EXPECT_EQ(box.open(QStringLiteral("8062")), QStringLiteral("8062"));
    EXPECT_EQ(box.open(QString()), QString());
    EXPECT_EQ(box.open(QStringLiteral("enc:v2:abc")), QStringLiteral("enc:v2:abc"));
    EXPECT_FALSE(SecretBox::isSealed(QStringLiteral("8062")));
}

TEST_F(SecretBoxTest, TamperedOrForeignValuesAreRefused) {
    LogCapture log;
    SecretBox box;
    const QString sealed = box.seal(QStringLiteral("badge-password"));
    // mid(7) drops the seven-character "enc:v1:" prefix, leaving the decoded binary form whose
    // bytes are flipped below.
    QByteArray raw = QByteArray::fromBase64(sealed.mid(7).toLatin1());

    std::vector<std::pair<const char *, QString>> bad;
    // Flipping the low bit at any of these offsets must make open refuse the value, whichever part
    // of the sealed layout it hits.
    for (int at : {0, 12, int(raw.size()) - 1}) { // nonce, ciphertext, tag
        QByteArray flipped = raw;
        flipped[at] = char(flipped[at] ^ 0x01);
        bad.push_back({"one bit flipped", QStringLiteral("enc:v1:") + QString::fromLatin1(flipped.toBase64())});
    }
    bad.push_back({"truncated", QStringLiteral("enc:v1:") + QString::fromLatin1(raw.left(20).toBase64())});
    bad.push_back({"empty", QStringLiteral("enc:v1:")});
    bad.push_back({"not base64", QStringLiteral("enc:v1:@@@###")});
    // A box on a separate key file seals the same text. Its value is well formed but must not open
    // under box's key.
    SecretBox other(home.path() + QStringLiteral("/other.key"));
    bad.push_back({"another key", other.seal(QStringLiteral("badge-password"))});

    for (const auto &[what, value] : bad) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(box.open(value).has_value());
    }
    // Refusals are logged under the "[secret-box]" tag, and no log line may contain the plaintext.
    EXPECT_TRUE(log.contains(QStringLiteral("[secret-box]")));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("badge-password")));
}

// A key file of the wrong length makes seal throw AppError and open return nothing. The file's
// content must be left as it was.
TEST_F(SecretBoxTest, UnusableKeyFileFailsClearly) {
    const QString path = home.path() + QStringLiteral("/short.key");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("too short");
    f.close();
    SecretBox box(path);
    EXPECT_THROW(box.seal(QStringLiteral("x")), AppError);
    EXPECT_FALSE(box.open(QStringLiteral("enc:v1:") + QString::fromLatin1(QByteArray(40, 'a').toBase64())).has_value());
    // The damaged key is left for the operator to look at, never replaced silently.
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("too short"));
}

} // namespace
