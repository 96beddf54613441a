#include "tests/net/net_test_support.h"

#include <dirent.h>

#include <algorithm>

namespace nettest {

int OpenDescriptorCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count - 1;  // the directory's own descriptor
}

UINT LocalPort(CAsyncSocket& socket) {
    CString address;
    UINT port = 0;
    socket.GetSockName(address, port);
    return port;
}

int RecordingSocket::Count(const std::string& event) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const std::string& e) {
        return e == event || e.rfind(event + ":", 0) == 0;
    }));
}

AcceptingListener::~AcceptingListener() {
    for (RecordingSocket* socket : accepted) delete socket;
}

void AcceptingListener::OnAccept(int) {
    ++acceptNotifications;
    auto* socket = new RecordingSocket;
    if (Accept(*socket))
        accepted.push_back(socket);
    else
        delete socket;
}

bool AcceptingListener::Start(UINT port) { return Create(port) && Listen(); }

}  // namespace nettest
