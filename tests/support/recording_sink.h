// Records message boxes instead of showing them, for as long as the object
// lives; the sink it replaced comes back when it goes. Boxes may come from
// any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/core/message_box.h"

namespace testsupport {

class RecordingSink {
public:
    // Every box is answered `answer`.
    explicit RecordingSink(int answer = IDOK);
    ~RecordingSink();
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;

    std::vector<platform::MessageBoxRequest> Boxes() const;
    std::vector<std::string> Texts() const;

private:
    mutable std::mutex m_lock;
    std::vector<platform::MessageBoxRequest> m_boxes;
    platform::MessageBoxSink m_previous;
};

}  // namespace testsupport
