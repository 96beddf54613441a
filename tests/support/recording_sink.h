// Message boxes recorded instead of shown, for tests of windows that show them.
#pragma once

#include <mutex>
#include <vector>

#include "platform/core/message_box.h"

namespace testsupport {

// Takes the place of the message-box sink while it lives; answers every box
// with `answer`. Boxes may come from any thread.
class RecordingSink {
public:
    explicit RecordingSink(int answer = IDOK)
        : m_previous(platform::SetMessageBoxSink([this, answer](const platform::MessageBoxRequest& box) {
              std::lock_guard lock(m_lock);
              m_boxes.push_back(box);
              return answer;
          })) {}
    ~RecordingSink() { platform::SetMessageBoxSink(m_previous); }
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;

    std::vector<platform::MessageBoxRequest> Boxes() const {
        std::lock_guard lock(m_lock);
        return m_boxes;
    }

private:
    mutable std::mutex m_lock;
    std::vector<platform::MessageBoxRequest> m_boxes;
    platform::MessageBoxSink m_previous;  // made last: the members above are ready for the first box
};

}  // namespace testsupport
