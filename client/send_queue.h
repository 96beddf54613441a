// CSendQueue: the bytes of sends waiting to go out on a connection, in order,
// with a bound on how many may wait.
//
// Push takes a send whole or not at all (false when it would take the queue
// past its bound); Front is the next run of bytes to hand to the connection,
// Consume drops those the connection took; DropNewest takes back the end of
// what was pushed (a send given up before it went). Memory is the waiting bytes and a
// little per send: a taken send is freed at once.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace client {

class CSendQueue {
public:
    explicit CSendQueue(std::size_t limit) : m_limit(limit) {}

    bool Push(std::string bytes);
    // The next bytes to send (empty when nothing waits).
    std::string_view Front() const;
    void Consume(std::size_t count);
    // Drops the newest `count` bytes (those pushed last; fewer when fewer
    // wait); returns how many were dropped.
    std::size_t DropNewest(std::size_t count);
    // Drops everything; returns how many bytes were dropped.
    std::size_t Clear();

    std::size_t Bytes() const { return m_bytes; }
    bool Empty() const { return m_bytes == 0; }

private:
    std::size_t m_limit;
    std::deque<std::string> m_sends;
    std::size_t m_offset = 0;  // bytes of the first send already taken
    std::size_t m_bytes = 0;   // bytes still waiting
};

}  // namespace client
