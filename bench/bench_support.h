// What the bridge benchmarks share: CPU and memory readings of a process, a
// loopback client, and Zavhost's window run as a child: the program itself,
// or zavhost_harness (the end-to-end tests' harness, which also reports the
// port's state and the window's message boxes).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/pty_device.h"

namespace benchsupport {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from);

// CPU seconds a process has used (all threads, user and system).
double ProcessCpu(pid_t pid);
// The peak resident memory of a process so far (VmHWM), in kilobytes; -1 when unknown.
long PeakResidentKb(pid_t pid);
// The processor a process's main thread last ran on; -1 when unknown.
int LastProcessor(pid_t pid);

// Connects to 127.0.0.1:port (retrying while the server starts), with TCP_NODELAY.
int Connect(unsigned port);
bool WaitReadable(int fd, int timeoutMs);

// Which process runs Zavhost's window: the program as shipped (`Zavhost
// --listen PORT`), or the harness. The harness wakes every 50 ms to look at
// the port's state, which a CPU figure of a few percent would show.
enum class HostKind { Program, Harness };

// Zavhost's window in a process of its own (offscreen), its service started
// on a free port, with COM1 a pseudo-terminal `device` in a devices folder of
// its own. Ends when the object goes.
struct Host {
    testsupport::DevicesFolder devices;
    testsupport::PtyDevice device;
    std::unique_ptr<testsupport::ChildProcess> process;
    unsigned port = 0;
    HostKind kind = HostKind::Harness;
};
// Throws when the service did not start.
std::unique_ptr<Host> StartHost(HostKind kind = HostKind::Harness);
// Sends the configuration line of COM1 on `client` (connected to the host)
// and waits until the host has opened the port; throws when it does not.
void OpenHostPort(Host& host, int client);

}  // namespace benchsupport
