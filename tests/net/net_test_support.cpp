/*
 * Looks beneath the socket classes at their descriptors, and keeps the records the tests check.
 * The port and option helpers pass m_hSocket straight to the system calls and turn failure into a
 * plain value (0, false or -1). The listener takes one connection per notification and owns the
 * sockets it accepted.
 */
#include "tests/net/net_test_support.h"

#include <dirent.h>
#include <netinet/in.h>

#include <algorithm>

namespace nettest {

int OpenDescriptorCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        // With 0, 1 and 2 open, the listing also shows the directory's own descriptor: four
        // entries, result 3. If the directory cannot be opened the result is -1.
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count - 1;  // the directory's own descriptor
}

namespace {

UINT PortOf(const sockaddr_storage& address) {
    // A dual-stack listener may yield either family, and both store the port in network byte
    // order.
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

int Descriptor(CAsyncSocket& socket) { return static_cast<int>(socket.m_hSocket); }

}  // namespace

UINT LocalPort(CAsyncSocket& socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(Descriptor(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return PortOf(address);
}

UINT PeerPort(CAsyncSocket& socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(Descriptor(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return PortOf(address);
}

bool SetOption(CAsyncSocket& socket, int level, int name, const void* value, socklen_t length) {
    return setsockopt(Descriptor(socket), level, name, value, length) == 0;
}

int IntOption(CAsyncSocket& socket, int level, int name) {
    int value = 0;
    socklen_t length = sizeof value;
    return getsockopt(Descriptor(socket), level, name, &value, &length) == 0 ? value : -1;
}

int RecordingSocket::Count(const std::string& event) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const std::string& e) {
        // "close" matches "close:0" as well as a bare "close"; the colon keeps it from matching a
        // longer event name.
        return e == event || e.rfind(event + ":", 0) == 0;
    }));
}

AcceptingListener::~AcceptingListener() {
    // A test that deletes an accepted socket itself must also take it out of the vector, or it is
    // deleted twice.
    for (RecordingSocket* socket : accepted) delete socket;
}

void AcceptingListener::OnAccept(int) {
    // Counted before Accept, so failed attempts are included.
    ++acceptNotifications;
    auto* socket = new RecordingSocket;
    if (Accept(*socket))
        accepted.push_back(socket);
    else
        delete socket;
}

bool AcceptingListener::Start(UINT port) { return Create(port) && Listen(); }

}  // namespace nettest
