/*
 * Keeps one process-wide map from handle to socket object and takes the same mutex around each
 * access, so threads can share it.
 */
#include "platform/net/socket_registry.h"

#include <mutex>
#include <unordered_map>

namespace platform::net {
namespace {

std::mutex g_mutex;
// Built on the first call, so a registration during static initialization still finds a
// constructed map.
std::unordered_map<SOCKET, CAsyncSocket*>& Sockets() {
    static std::unordered_map<SOCKET, CAsyncSocket*> sockets;
    return sockets;
}

}  // namespace

void RegisterSocket(SOCKET handle, CAsyncSocket* socket) {
    std::lock_guard lock(g_mutex);
    Sockets()[handle] = socket;
}

void UnregisterSocket(SOCKET handle) {
    std::lock_guard lock(g_mutex);
    Sockets().erase(handle);
}

CAsyncSocket* FindSocket(SOCKET handle) {
    std::lock_guard lock(g_mutex);
    const auto it = Sockets().find(handle);
    return it == Sockets().end() ? nullptr : it->second;
}

}  // namespace platform::net
