// A person's keys alone, on a real X display (Xvfb), drive the real programs:
// in Zavhost they start the network service, in Zavterm they connect, type
// "AT" and press Enter. The demonstration device must receive "AT" and
// answer, and the answer must reach Zavterm's receive box: the keys select the
// box's text and copy it (Ctrl+C), and the test reads the display's clipboard.
// Nothing is looked at in a screenshot.
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/core/event_pump.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback.h"
#include "tests/support/x_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;

std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Waits until `done` holds, running this process's Qt events; false after `timeout`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    return platform::ProcessEventsUntil(done, static_cast<int>(timeout.count()));
}

// Whether a TCP socket on `port` is in `state` (0A listening, 01 established),
// from the kernel's tables: looking must not connect to the server.
bool TcpPortIn(unsigned port, const char* state) {
    char local[16];
    std::snprintf(local, sizeof local, ":%04X ", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, localAddress, remoteAddress, st;
            fields >> slot >> localAddress >> remoteAddress >> st;
            if ((localAddress + " ").find(local) != std::string::npos && st == state) return true;
        }
    }
    return false;
}

class KeyboardOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::OnPath("Xvfb") || !testsupport::OnPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
        m_x = std::make_unique<testsupport::XServer>();
        ASSERT_FALSE(m_x->Name().empty()) << "Xvfb did not start";
        setenv("DISPLAY", m_x->Name().c_str(), 1);

        m_dir = std::filesystem::temp_directory_path() / ("zavlink-x11-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        m_device = std::make_unique<ChildProcess>(std::vector<std::string>{
            ZAVLINK_DEMO_DEVICE, "--link", (m_dir / "zavlink" / "devices" / "com1").string(), "--log", LogPath()});
        std::string devicePath;
        ASSERT_TRUE(m_device->ReadLine(devicePath, 10s));
    }

    void TearDown() override {
        m_term.reset();
        m_host.reset();
        m_device.reset();
        m_x.reset();
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }

    std::string LogPath() const { return (m_dir / "device.log").string(); }

    std::unique_ptr<ChildProcess> StartProgram(const char* path) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{path}, ChildProcess::Options{.env = {m_x->DisplayVariable(), "QT_QPA_PLATFORM=xcb",
                                                                          "XDG_CONFIG_HOME=" + m_dir.string()}});
    }

    // Runs xdotool with `args` on the test's display; its output, trimmed.
    std::string Xdotool(const std::string& args) {
        std::string out = m_x->Run("xdotool " + args).value_or("");
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    // The window with this title (waits for it to appear).
    std::string FindWindow(const std::string& title) {
        std::string id;
        WaitUntil([&] {
            id = Xdotool("search --name '^" + title + "$'");
            if (auto nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
            return !id.empty();
        });
        return id;
    }

    // As a person clicks into a window before typing: it gets the keyboard.
    void Keys(const std::string& window, const std::string& keys) {
        Xdotool("windowfocus --sync " + window);
        Xdotool("key --delay 50 " + keys);
    }
    void TypeText(const std::string& window, const std::string& text) {
        Xdotool("windowfocus --sync " + window);
        Xdotool("type --delay 50 '" + text + "'");
    }

    // In the window titled `title` (once it appears): the keys `before`, the
    // port typed, the keys `after`. Returns the window, empty when none appeared.
    std::string TypePort(const std::string& title, const std::string& before, const std::string& port,
                         const std::string& after) {
        const std::string window = FindWindow(title);
        if (window.empty()) return window;
        Keys(window, before);
        TypeText(window, port);
        Keys(window, after);
        return window;
    }

    // The text of the focused field as Ctrl+A, Ctrl+C copy it, when that
    // differs from what the clipboard held (empty when nothing new was copied,
    // as on a button, which copies nothing).
    std::string CopyFocused(const std::string& window, const std::string& keysBefore = "") {
        const std::string before = QGuiApplication::clipboard()->text().toStdString();
        Keys(window, keysBefore + (keysBefore.empty() ? "" : " ") + "ctrl+a ctrl+c");
        std::string copied;
        const bool changed = WaitUntil(
            [&] {
                copied = QGuiApplication::clipboard()->text().toStdString();
                return copied != before;
            },
            2000ms);
        return changed ? copied : std::string();
    }

    // Tabs through the window until the field holding `text` has the focus
    // (up to three rounds of its nine tab stops: a copy that comes late on a
    // busy machine only costs another round).
    bool TabToField(const std::string& window, const std::string& text) {
        for (int i = 0; i < 27; ++i) {
            const std::string copied = CopyFocused(window, "Tab");
            m_probes += "[" + copied + "]";
            if (copied == text) return true;
        }
        return false;
    }

    std::string m_probes;  // what each Tab-and-copy found, for the failure message
    std::filesystem::path m_dir;
    std::unique_ptr<testsupport::XServer> m_x;
    std::unique_ptr<ChildProcess> m_device, m_host, m_term;
};

TEST_F(KeyboardOnX11, KeysAloneConnectSendAndShowTheAnswer) {
    // This process reads the display's clipboard, so it is an X client too.
    qputenv("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static char name[] = "system_x11_tests";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    const unsigned port = testsupport::FreePort();
    const std::string portText = std::to_string(port);

    // Zavhost: focus starts on "退出"; Tab to the port box, type, Tab to
    // "启动网络服务", Enter.
    m_host = StartProgram(ZAVHOST_PROGRAM);
    ASSERT_FALSE(TypePort("Zavlink-服务器端", "Tab", portText, "Tab Return").empty()) << "no Zavhost window";
    ASSERT_TRUE(WaitUntil([&] { return TcpPortIn(port, "0A"); })) << "the service did not start";

    // Zavterm: Tab to the port box (address stays 127.0.0.1), type, Tab past
    // the send and receive boxes to "连接", Enter.
    m_term = StartProgram(ZAVTERM_PROGRAM);
    const std::string term = TypePort("Zavlink-客户端", "Tab Tab", portText, "Tab Tab Tab Return");
    ASSERT_FALSE(term.empty()) << "no Zavterm window";
    ASSERT_TRUE(WaitUntil([&] { return TcpPortIn(port, "01"); })) << "no connection";

    // "连接" is now disabled and has handed the focus on. Tab round to the
    // address box (recognised by its text), on to the send box, type AT, Enter
    // (which sends; it does not end the program).
    ASSERT_TRUE(TabToField(term, "127.0.0.1")) << "no way back to the address box: " << m_probes;
    Keys(term, "Tab Tab");
    TypeText(term, "AT");
    Keys(term, "Return");
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(LogPath()).find("tx \"OK\\r\\n\"") != std::string::npos; }))
        << "the device got: " << ReadFile(LogPath());
    EXPECT_NE(ReadFile(LogPath()).find("rx \"AT\" at 115200 8N1"), std::string::npos) << ReadFile(LogPath());

    // Tab on into the receive box; Ctrl+A, Ctrl+C copy its text.
    std::string shown = CopyFocused(term, "Tab");
    const bool answered = WaitUntil([&] {
        if (shown.find("OK") != std::string::npos) return true;
        shown = CopyFocused(term);
        return false;
    });
    EXPECT_TRUE(answered) << "receive box: \"" << shown << "\"";
    EXPECT_EQ(shown, "OK\n");
    EXPECT_TRUE(m_term->Running()) << "Enter in the send box ended Zavterm";
}

}  // namespace
