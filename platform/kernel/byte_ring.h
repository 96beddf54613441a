// A bounded FIFO of bytes in one fixed block (the serial port's input buffer).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/core/win_types.h"

namespace platform::kernel {

class ByteRing {
public:
    explicit ByteRing(std::size_t capacity) : m_bytes(capacity) {}

    std::size_t Size() const { return m_size; }
    std::size_t Free() const { return m_bytes.size() - m_size; }
    bool Empty() const { return m_size == 0; }
    void Clear() { m_head = m_size = 0; }

    // Appends up to Free() bytes; returns how many were taken.
    std::size_t Push(const BYTE* bytes, std::size_t count) {
        count = std::min(count, Free());
        if (count == 0) {
            return 0;
        }
        std::size_t tail = (m_head + m_size) % m_bytes.size();
        std::size_t first = std::min(count, m_bytes.size() - tail);
        std::memcpy(m_bytes.data() + tail, bytes, first);
        std::memcpy(m_bytes.data(), bytes + first, count - first);
        m_size += count;
        return count;
    }

    // Removes up to `count` bytes from the front into `out`; returns how many.
    std::size_t Pop(BYTE* out, std::size_t count) {
        count = std::min(count, m_size);
        if (count == 0) {
            return 0;
        }
        std::size_t first = std::min(count, m_bytes.size() - m_head);
        std::memcpy(out, m_bytes.data() + m_head, first);
        std::memcpy(out + first, m_bytes.data(), count - first);
        m_head = (m_head + count) % m_bytes.size();
        m_size -= count;
        if (m_size == 0) {
            m_head = 0;
        }
        return count;
    }

private:
    std::vector<BYTE> m_bytes;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};

}  // namespace platform::kernel
