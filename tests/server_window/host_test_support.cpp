/*
 * Drives the real window and its peers from one thread. RunDialog enters the modal loop and runs
 * the test body inside it, so the body may wait only through Pump, which keeps the window's events
 * moving. TestClient holds unsent bytes in one buffer and everything received in another, and its
 * non-blocking calls are repeated from Pump conditions until the expected state shows. Message
 * boxes are recorded between SetUp and TearDown.
 */
#include "tests/server_window/host_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "platform/core/thread_queue.h"
#include "platform/ui/inspect.h"
#include "server/link_socket.h"
#include "server/resources/resource.h"
#include "tests/support/dialog_controls.h"
#include "tests/support/qt_application.h"
#include "tests/support/zavhost_controls.h"

namespace {
// The application object the window finds its main window and icons through.
CWinApp g_testApp;
}  // namespace

namespace hosttest {

void EnsureApplication() { testsupport::EnsureApplication("server_window_tests"); }

bool Pump(const std::function<bool()>& done, int timeoutMs) { return platform::ProcessEventsUntil(done, timeoutMs); }

void PumpFor(int ms) {
    // The condition never holds, so the wait ends only at the timeout.
    platform::ProcessEventsUntil([] { return false; }, ms);
}

int OpenDescriptorCount() {
    int count = 0;
    // The iterator's own descriptor on the directory is counted too, so compare two results of
    // this function rather than reading one as exact.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// --- TestClient ---

bool TestClient::Connect(UINT port) {
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // A connection to a listening socket on loopback completes at once, before
    // the server has accepted it, so this blocking connect never waits on the window.
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    // Reached only after a successful connect: a refused one leaves the earlier bytes and the
    // closed flag in place.
    m_out.clear();
    m_in.clear();
    m_peerClosed = false;
    return true;
}

void TestClient::Send(const std::string& bytes) {
    m_out += bytes;
    Flush();
}

bool TestClient::Flush() {
    while (m_fd >= 0 && !m_out.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the whole test process.
        const ssize_t n = ::send(m_fd, m_out.data(), m_out.size(), MSG_NOSIGNAL);
        // A full socket buffer and a broken connection both stop here, with the unsent bytes still
        // queued for the next Flush.
        if (n <= 0) break;
        m_out.erase(0, static_cast<size_t>(n));
    }
    return m_out.empty();
}

const std::string& TestClient::Received() {
    char buffer[65536];
    while (m_fd >= 0 && !m_peerClosed) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_in.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // Having nothing to read yet, or being interrupted, only ends this round; end of stream or
        // another error sets the flag, and later calls stop reading.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) m_peerClosed = true;
        break;
    }
    return m_in;
}

bool TestClient::PeerClosed() {
    Received();
    return m_peerClosed;
}

void TestClient::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void TestClient::Reset() {
    if (m_fd < 0) return;
    // Lingering on with a time of zero makes close drop unsent data and send a reset instead of
    // the orderly end.
    linger hard{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    Close();
}

// --- HostWindowTest ---

void HostWindowTest::SetUp() { m_sink.emplace(); }

void HostWindowTest::TearDown() { m_sink.reset(); }

void HostWindowTest::RunDialog(const std::function<void(CZavhostDlg&)>& body,
                               const std::function<void(CZavhostDlg&)>& prepare) {
    CZavhostDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;
    if (prepare) prepare(dlg);
    bool ran = false;
    // Registered before DoModal, which does not return until the window has ended.
    platform::OnNextDialogShown([&](CDialog&) {
        ran = true;
        body(dlg);
        // A failed ASSERT in the body returns from the body alone, so this click still runs and
        // the modal loop ends.
        Click(dlg, IDOK);  // "退出"
    });
    dlg.DoModal();
    // The dialog is a local, so the pointer must not outlive this function.
    AfxGetApp()->m_pMainWnd = nullptr;
    EXPECT_TRUE(ran) << "the window was never shown";
    EXPECT_EQ(dlg.Window(), nullptr) << "the window is still there";
}

std::vector<Box> HostWindowTest::Boxes() { return m_sink ? m_sink->Boxes() : std::vector<Box>{}; }

bool HostWindowTest::WaitForBoxes(size_t count, int timeoutMs) {
    return Pump([&] { return Boxes().size() >= count; }, timeoutMs);
}

void HostWindowTest::Click(CZavhostDlg& dlg, int id) { testsupport::PressButton(dlg, id); }

bool HostWindowTest::Enabled(CZavhostDlg& dlg, int id) { return dlg.GetDlgItem(id)->IsWindowEnabled(); }

std::string HostWindowTest::ControlText(CZavhostDlg& dlg, int id) {
    CString text;
    dlg.GetDlgItemText(id, text);
    return text.str();
}

bool HostWindowTest::StartService(CZavhostDlg& dlg, UINT port) { return testsupport::StartService(dlg, port); }

bool HostWindowTest::ConnectClient(CZavhostDlg& dlg, TestClient& client, UINT port, int connections) {
    if (!client.Connect(port)) return false;
    // The count is the window's total, earlier clients included: a second client waits for 2.
    return Pump([&] { return dlg.m_connections.GetCount() == connections; });
}

bool HostWindowTest::Configure(CZavhostDlg& dlg, TestClient& client, const std::string& line) {
    client.Send(line);
    // The line is taken (and the port opened or not) in one notification of
    // the newest connection; once it is marked configured, that is over.
    const bool taken = Pump([&] {
        client.Flush();
        return !dlg.m_connections.IsEmpty() &&
               static_cast<CLinkSocket*>(dlg.m_connections.GetTail())->m_bLinkConfigured;
    });
    // A line that was taken but whose port did not open gives false as well.
    return taken && dlg.PortOpen();
}

std::string HostWindowTest::ClientToDevice(TestClient& client, testsupport::PtyDevice& device,
                                           const std::string& bytes) {
    std::string got;
    client.Send(bytes);
    Pump([&] {
        // Send may have passed on only part of a long text; each round pushes the rest as the
        // window drains the socket.
        client.Flush();
        got += device.ReadWaiting();
        return got.size() >= bytes.size();
    });
    // Anything beyond what was sent shows up too.
    PumpFor(50);
    got += device.ReadWaiting();
    return got;
}

std::string HostWindowTest::DeviceToClient(testsupport::PtyDevice& device, TestClient& client,
                                           const std::string& bytes) {
    // Received returns everything since the connect. With 1000 bytes already there and 5 written,
    // the wait is for 1005 and the result starts at index 1000.
    const size_t before = client.Received().size();
    std::atomic<bool> written{false};
    // The write may have to wait for the window to read the device, and the window reads only
    // while this thread pumps events.
    std::thread writer([&] {
        device.Write(bytes);
        written = true;
    });
    Pump([&] { return written && client.Received().size() >= before + bytes.size(); });
    // Joined even after a timeout, since the thread uses this function's locals.
    writer.join();
    return client.Received().substr(before);
}

}  // namespace hosttest
