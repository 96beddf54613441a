#include "client/send_queue.h"

namespace client {

bool CSendQueue::Push(std::string bytes) {
    if (bytes.empty()) return true;
    if (bytes.size() > m_limit - m_bytes) return false;
    m_bytes += bytes.size();
    m_sends.push_back(std::move(bytes));
    return true;
}

std::string_view CSendQueue::Front() const {
    if (m_sends.empty()) return {};
    return std::string_view(m_sends.front()).substr(m_offset);
}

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

std::size_t CSendQueue::Clear() {
    const std::size_t dropped = m_bytes;
    m_sends.clear();
    m_offset = 0;
    m_bytes = 0;
    return dropped;
}

}  // namespace client
