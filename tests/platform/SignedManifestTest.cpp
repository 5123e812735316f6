// The signed manifest: its strict format, the Ed25519 check against keys and signatures made by the
// openssl tool (as scripts/make-bundle makes them), and the comparison of a tree with it.
#include "platform/SignedManifest.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace pevrix;
using namespace pevrix::test;

namespace {

// Checks the parsing of a signed manifest, its signature check and the comparison of a folder with
// its entries, in one test each. Manifest texts use this made-up digest, 64 lower-case hex digits,
// because parsing looks at its form and not at any file. Keys and signatures come from running the
// openssl program, which must be on the path, so verify() is held against material it did not
// make. The folder test hashes real files that it writes under a temporary home.
const QByteArray kDigest(64, 'a');

QByteArray run(const QStringList &arguments, const QByteArray &input = {}) {
    QProcess p;
    p.start("openssl", arguments);
    p.write(input);
    // Ends the command's standard input, so one that reads it sees the end instead of waiting for
    // more.
    p.closeWriteChannel();
    // EXPECT, because ASSERT needs a function that returns void. After a failure the caller goes
    // on with whatever output there was.
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// The private key stays in a file and pem is only its path, as openssl takes it; der holds the
// bytes of the public key, the form verify() is given.
struct Key {
    QString pem;
    QByteArray der;
};
Key makeKey(const QString &folder, const QString &name) {
    Key key{folder + "/" + name + ".pem", {}};
    run({"genpkey", "-algorithm", "ed25519", "-out", key.pem});
    key.der = run({"pkey", "-in", key.pem, "-pubout", "-outform", "DER"});
    return key;
}
QByteArray sign(const Key &key, const QString &folder, const QByteArray &message) {
    const QString in = folder + "/message";
    QFile f(in);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(message);
    // Closing flushes the bytes; openssl opens the file by name and could otherwise sign an
    // incomplete message.
    f.close();
    // Ed25519 signs the message itself, so -rawin passes it whole and not as a digest made
    // beforehand.
    return run({"pkeyutl", "-sign", "-rawin", "-inkey", key.pem, "-in", in});
}

TEST(SignedManifest, ParsesOnlyTheStrictForm) {
    // The second path holds a space: only the first two spaces of a line separate fields, and the
    // rest is the path.
    const QByteArray good = kDigest + " 755 bin/pevrix\n" + kDigest + " 644 share/a b.png\n";
    const auto entries = SignedManifest::parse(good);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2);
    // The mode is read as octal: the text 755 becomes 0755, which is 493 in decimal.
    EXPECT_EQ(entries->at(0), (SignedManifest::Entry{kDigest, 0755, "bin/pevrix"}));
    EXPECT_EQ(entries->at(1).path, "share/a b.png");
    // Formatting must give back the same bytes, since a signature covers bytes and not entries.
    EXPECT_EQ(SignedManifest::format(*entries), good);

    // Each text breaks one rule and is otherwise well formed, so a failure points to that rule.
    // The NUL is added as a QByteArray of its own because a plain string literal would be cut off
    // there.
    for (const QByteArray &bad : {
             QByteArray(kDigest + " 644 a"),                               // no final line feed
             QByteArray(kDigest + " 600 a\n"),                             // another mode
             QByteArray(QByteArray(64, 'A') + " 644 a\n"),                 // upper-case digest
             QByteArray(QByteArray(63, 'a') + " 644 a\n"),                 // short digest
             QByteArray(kDigest + " 644 ../a\n"),                          // unsafe path
             QByteArray(kDigest + " 644 /a\n"),                            // absolute path
             QByteArray(kDigest + " 644 b\n" + kDigest + " 644 a\n"),      // out of order
             QByteArray(kDigest + " 644 a\n" + kDigest + " 644 a\n"),      // twice
             QByteArray(kDigest + " 644 Manifest\n"),                      // lists itself
             QByteArray(kDigest + " 644 a\n\n"),                           // empty line
             QByteArray(kDigest + " 644 a\r\n"),                           // a carriage return
             QByteArray(kDigest + " 644 a" + QByteArray(1, '\0') + "b\n"), // a NUL
         })
        EXPECT_FALSE(SignedManifest::parse(bad)) << bad.toStdString();
}

TEST(SignedManifest, VerifiesOnlyTheKeysOwnSignatureOfTheExactBytes) {
    TempHome home;
    const Key key = makeKey(home.root(), "one");
    const Key other = makeKey(home.root(), "two");
    const QByteArray message = kDigest + " 644 a\n";
    const QByteArray signature = sign(key, home.root(), message);
    // An Ed25519 signature is 64 bytes long; stopping here also keeps the change to byte 10 below
    // within range.
    ASSERT_EQ(signature.size(), 64);

    EXPECT_TRUE(SignedManifest::verify(key.der, message, signature));
    // The DER form is 44 bytes, a 12-byte header and then the key, so the last 32 are the key
    // alone.
    EXPECT_TRUE(SignedManifest::verify(key.der.right(32), message, signature)) << "the raw 32 bytes";
    EXPECT_FALSE(SignedManifest::verify(other.der, message, signature));
    QByteArray edited = message;
    // Still a valid hex digit, so the text remains a well-formed manifest and only the signature
    // can tell.
    edited[0] = 'b';
    EXPECT_FALSE(SignedManifest::verify(key.der, edited, signature));
    QByteArray damaged = signature;
    // Flipping the lowest bit changes the byte whatever its value was.
    damaged[10] = char(damaged[10] ^ 1);
    EXPECT_FALSE(SignedManifest::verify(key.der, message, damaged));
    EXPECT_FALSE(SignedManifest::verify({}, message, signature));
    EXPECT_FALSE(SignedManifest::usableKey({}));
    EXPECT_FALSE(SignedManifest::usableKey("not a key"));
    EXPECT_TRUE(SignedManifest::usableKey(key.der));

    // An RSA key is not an Ed25519 key, whatever it signs.
    const QString rsa = home.root() + "/rsa.pem";
    run({"genpkey", "-algorithm", "rsa", "-pkeyopt", "rsa_keygen_bits:1024", "-out", rsa});
    EXPECT_FALSE(SignedManifest::usableKey(run({"pkey", "-in", rsa, "-pubout", "-outform", "DER"})));
}

TEST(SignedManifest, TheTreeMustBeExactlyTheManifest) {
    TempHome home;
    const QString root = home.root() + "/bundle";
    home.writeFile("bundle/bin/pevrix", "program");
    home.writeFile("bundle/Info.json", "{}");
    // Neither this file nor Manifest.sig is among the entries, yet the checks below expect no
    // complaint about them.
    home.writeFile("bundle/Manifest", "ignored");
    home.writeFile("bundle/Manifest.sig", "ignored");
    const QList<SignedManifest::Entry> entries = {
        {SignedManifest::sha256(root + "/Info.json"), 0644, "Info.json"},
        {SignedManifest::sha256(root + "/bin/pevrix"), 0755, "bin/pevrix"},
    };
    // The entries get their digests from sha256() itself, so a fixed value for the content {}
    // shows that it really computes SHA-256.
    EXPECT_EQ(SignedManifest::sha256(root + "/Info.json"),
              "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
    EXPECT_TRUE(SignedManifest::compare(root, entries).isEmpty());
    EXPECT_TRUE(SignedManifest::unlisted(root, entries).isEmpty());

    home.writeFile("bundle/bin/extra", "x");
    ASSERT_TRUE(QDir().mkpath(root + "/share/empty"));
    ASSERT_TRUE(QFile::link(root + "/Info.json", root + "/link"));
    // Links and folders are reported too, even an empty folder. bin is not, as it holds a listed
    // file.
    EXPECT_EQ(SignedManifest::unlisted(root, entries),
              (QStringList{"bin/extra", "link", "share", "share/empty"}));
    EXPECT_FALSE(SignedManifest::compare(root, entries).isEmpty());
    // With the additions gone, the changed program below is the only difference left to find.
    QFile::remove(root + "/bin/extra");
    QFile::remove(root + "/link");
    QDir(root + "/share").removeRecursively();

    // As long as the old content, 7 bytes, so a comparison of sizes would miss it.
    home.writeFile("bundle/bin/pevrix", "changed");
    EXPECT_FALSE(SignedManifest::compare(root, entries).isEmpty());
    QFile::remove(root + "/bin/pevrix");
    EXPECT_FALSE(SignedManifest::compare(root, entries).isEmpty()) << "missing";
}

} // namespace
