// The test environment's own services prove themselves here: the sound server's fake
// microphone, the Secret Service, and what it tells when one of them does not start.
#include "WaitFor.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using pevrix::test::waitFor;

namespace {
// Mono 32-bit float samples at 16 kHz, half of full scale: tone(1.0, 440) gives 16000 samples, so
// 64000 bytes. The rate has to match --rate in the test's format list, or pitch and length come
// out wrong.
QByteArray tone(double seconds, double frequency) {
    std::vector<float> samples(size_t(16000 * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.5 * std::sin(2 * M_PI * frequency * i / 16000.0));
    return QByteArray(reinterpret_cast<const char *>(samples.data()),
                      qsizetype(samples.size() * sizeof(float)));
}

// Copies four bytes at a time into a float, since bytes in a QByteArray need not be aligned for
// one. A sample cut off at the end of the buffer is ignored, and an empty buffer gives 0.
double peak(const QByteArray &bytes) {
    double p = 0;
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4) {
        float f;
        std::memcpy(&f, bytes.constData() + i, 4);
        p = std::max(p, double(std::fabs(f)));
    }
    return p;
}
} // namespace

TEST(TestEnvironment, AToneIntoMicfeedIsHeardOnFakemic) {
    const QStringList format{"--format=float32le", "--rate=16000", "--channels=1", "--latency-msec=20"};
    QProcess rec;
    rec.start("parec", QStringList{"--device=fakemic"} + format);
    ASSERT_TRUE(rec.waitForStarted());
    QByteArray heard;
    QObject::connect(&rec, &QProcess::readyReadStandardOutput, [&] { heard += rec.readAllStandardOutput(); });
    ASSERT_TRUE(waitFor([&] { return !heard.isEmpty(); }, 10000)) << "fakemic delivers nothing";
    // An empty recording would also have a peak of 0, so this check means something only after the
    // wait for first data.
    EXPECT_LT(peak(heard), 0.01) << "the microphone should be silent before the tone";

    QProcess play;
    play.start("pacat", QStringList{"--playback", "--device=micfeed"} + format);
    ASSERT_TRUE(play.waitForStarted());
    play.write(tone(1.0, 440));
    // pacat plays until its input ends, so it exits only once the channel is closed.
    play.closeWriteChannel();
    // The peak is taken over the whole recording, so it can't fall back between two checks. The
    // tone reaches 0.5, which leaves room for some loss before 0.3.
    EXPECT_TRUE(waitFor([&] { return peak(heard) > 0.3; }, 10000)) << "peak " << peak(heard);
    play.waitForFinished(10000);
    rec.kill();
    rec.waitForFinished();
}

TEST(TestEnvironment, TheSecretServiceStoresAndReturnsASecret) {
    QProcess store;
    store.start("secret-tool",
                {"store", "--label=pevrix test", "service", "pevrix-env-test", "account", "probe"});
    ASSERT_TRUE(store.waitForStarted());
    store.write("s3cret-value");
    // secret-tool reads the secret from its input up to the end, so it would wait on an open
    // channel.
    store.closeWriteChannel();
    ASSERT_TRUE(store.waitForFinished(10000));
    ASSERT_EQ(store.exitCode(), 0) << store.readAllStandardError().toStdString();

    QProcess lookup;
    lookup.start("secret-tool", {"lookup", "service", "pevrix-env-test", "account", "probe"});
    ASSERT_TRUE(lookup.waitForFinished(10000));
    EXPECT_EQ(lookup.readAllStandardOutput(), "s3cret-value");

    QProcess clear;
    clear.start("secret-tool", {"clear", "service", "pevrix-env-test", "account", "probe"});
    ASSERT_TRUE(clear.waitForFinished(10000));
}

TEST(TestEnvironment, AServiceThatFailsToStartLeavesItsLogAndSaysSo) {
    QProcess env;
    QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
    vars.remove("PEVRIX_TEST_ENV_INNER"); // a desktop of its own, not this one
    vars.insert("PEVRIX_TEST_SCREEN", "0x0x0");
    env.setProcessEnvironment(vars);
    env.start(PEVRIX_TEST_ENV_SCRIPT, {"true"});
    ASSERT_TRUE(env.waitForFinished(60000));
    EXPECT_NE(env.exitCode(), 0);
    const QString said = QString::fromUtf8(env.readAllStandardError());
    const QRegularExpressionMatch kept =
        QRegularExpression(
            "the X server \\(Xvfb\\) did not start; .* kept in (/tmp/pevrix-test-env-failed\\.\\w+)")
            .match(said);
    // This has to stop the test on a mismatch: the captured path would be empty, QDir takes that
    // as the current folder, and the removal below would delete it.
    ASSERT_TRUE(kept.hasMatch()) << said.toStdString();
    EXPECT_TRUE(said.contains("  | ")) << "the server's own words are shown: " << said.toStdString();
    QDir folder(kept.captured(1));
    EXPECT_GT(QFileInfo(folder.filePath("xvfb.log")).size(), 0);
    folder.removeRecursively();
}
