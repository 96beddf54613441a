/*
 * Holds each send as its own string, taken from the front by Consume and from the back by
 * DropNewest. m_bytes stays equal to the sizes of all held strings less m_offset, the part of the
 * first already taken.
 */
#include "client/send_queue.h"

#include <algorithm>

namespace client {

bool CSendQueue::Push(std::string bytes) {
    if (bytes.empty()) return true;
    // Subtracting cannot wrap, since m_bytes never exceeds m_limit; adding the sizes could.
    if (bytes.size() > m_limit - m_bytes) return false;
    m_bytes += bytes.size();
    m_sends.push_back(std::move(bytes));
    return true;
}

// The view points into the first string, so it must not be used after Consume, DropNewest or
// Clear.
std::string_view CSendQueue::Front() const {
    if (m_sends.empty()) return {};
    return std::string_view(m_sends.front()).substr(m_offset);
}

// With sends of 3 and 5 bytes, Consume(4) frees the first and leaves m_offset at 1.
void CSendQueue::Consume(std::size_t count) {
    while (count > 0 && !m_sends.empty()) {
        const std::size_t left = m_sends.front().size() - m_offset;
        const std::size_t step = count < left ? count : left;
        m_offset += step;
        m_bytes -= step;
        count -= step;
        if (m_offset == m_sends.front().size()) {
            m_sends.pop_front();
            m_offset = 0;
        }
    }
}

std::size_t CSendQueue::DropNewest(std::size_t count) {
    std::size_t dropped = 0;
    while (dropped < count && !m_sends.empty()) {
        std::string& newest = m_sends.back();
        // A lone send may be partly taken: with 4 of 10 bytes gone, at most 6 can be dropped.
        const std::size_t taken = m_sends.size() == 1 ? m_offset : 0;
        const std::size_t step = std::min(count - dropped, newest.size() - taken);
        newest.resize(newest.size() - step);
        m_bytes -= step;
        dropped += step;
        if (newest.size() == taken) {
            m_sends.pop_back();
            if (m_sends.empty()) m_offset = 0;
        }
    }
    return dropped;
}

std::size_t CSendQueue::Clear() {
    const std::size_t dropped = m_bytes;
    m_sends.clear();
    m_offset = 0;
    m_bytes = 0;
    return dropped;
}

}  // namespace client
