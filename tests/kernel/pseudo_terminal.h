// Test fixtures for serial ports: a pseudo-terminal whose slave side is the
// "device", and a temporary folder of port entries (XDG_CONFIG_HOME).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kernel_test {

// A pseudo-terminal pair. The test plays the far end of the line on the
// master side; the port under test opens the slave side.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }
    int Master() const { return m_master; }

    // Writes all bytes to the master side (what the device "receives" to send on).
    void Send(const std::vector<unsigned char>& bytes);
    void Send(const std::string& text);
    // Reads exactly `count` bytes from the master side, waiting up to `timeoutMs`.
    std::vector<unsigned char> Receive(std::size_t count, int timeoutMs = 10000);
    // Reads what arrives within `timeoutMs`.
    std::vector<unsigned char> ReceiveFor(int timeoutMs);
    // Ends the line: the slave side sees a hang-up.
    void CloseMaster();

private:
    int m_master = -1;
    std::string m_slavePath;
};

// A temporary XDG_CONFIG_HOME with zavlink/devices/ in it; restores the
// previous value when destroyed.
class PortFolder {
public:
    PortFolder();
    ~PortFolder();
    PortFolder(const PortFolder&) = delete;
    PortFolder& operator=(const PortFolder&) = delete;

    const std::string& Devices() const { return m_devices; }
    // Makes the entry `name` (e.g. "com3") a symbolic link to `target`.
    void Link(const std::string& name, const std::string& target);

private:
    std::string m_root;
    std::string m_devices;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// Polls `condition` until it holds or `timeoutMs` passes; returns whether it held.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// CPU time (user + system) this process has used so far.
std::chrono::microseconds ProcessCpuTime();

}  // namespace kernel_test
