// Shared main of every test program: one QApplication per process, offscreen unless the
// program's tests need the X server.
#include <QApplication>
#include <QDir>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>

// Programs of X11 tests link a strong definition that answers true.
extern "C" __attribute__((weak)) bool pevrixTestNeedsX11() {
    return false;
}

namespace {

std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> out;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        out[text.substr(0, equals)] = equals == std::string::npos ? std::string() : text.substr(equals + 1);
    }
    return out;
}

// Tests share their process when a program runs whole: a test that leaves the environment or the
// working folder changed fails, so the next test never silently runs in what it left.
class LeftoverGuard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override {
        m_environment = environment();
        m_folder = QDir::currentPath();
    }
    void OnTestEnd(const ::testing::TestInfo &) override {
        const auto now = environment();
        std::string changed;
        for (const auto &[name, value] : now) {
            const auto before = m_environment.find(name);
            if (before == m_environment.end() || before->second != value) changed += " " + name;
        }
        for (const auto &[name, value] : m_environment)
            if (!now.count(name)) changed += " " + name;
        if (!changed.empty()) ADD_FAILURE() << "the test left environment variables changed:" << changed;
        if (const QString folder = QDir::currentPath(); folder != m_folder)
            ADD_FAILURE() << "the test left the working folder at "
                          << (folder.isEmpty() ? "a folder since removed" : folder.toStdString());
    }

    std::map<std::string, std::string> m_environment;
    QString m_folder;
};

} // namespace

int main(int argc, char **argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", pevrixTestNeedsX11() ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pevrix");
    // Appended last, so its end-of-test check runs before the result is printed.
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeftoverGuard);
    return RUN_ALL_TESTS();
}
