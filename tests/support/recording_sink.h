// Message boxes where no person answers them: recorded for a test to look at,
// or printed by a harness or a benchmark.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/message_box.h"

namespace testsupport {

// Records the boxes instead of showing them, for as long as the object lives;
// the sink it replaced comes back when it goes. Boxes may come from any thread.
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

// From now on each box is written to `stream` as a line "box: TEXT" and
// answered IDOK.
void PrintBoxes(std::FILE* stream);

}  // namespace testsupport
