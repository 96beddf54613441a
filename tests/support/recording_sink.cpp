/*
 * Swaps the process's message box sink for one that records or prints and answers at once.
 */
#include "tests/support/recording_sink.h"

namespace testsupport {

RecordingSink::RecordingSink(int answer) {
    // The sink captures `this`, so the object must stay in place until its destructor restores the
    // previous sink; nested recorders must go in reverse order.
    m_previous = platform::SetMessageBoxSink([this, answer](const platform::MessageBoxRequest& box) {
        std::lock_guard lock(m_lock);
        m_boxes.push_back(box);
        return answer;
    });
}

RecordingSink::~RecordingSink() { platform::SetMessageBoxSink(m_previous); }

std::vector<platform::MessageBoxRequest> RecordingSink::Boxes() const {
    // Returns a copy, since boxes may still be arriving.
    std::lock_guard lock(m_lock);
    return m_boxes;
}

std::vector<std::string> RecordingSink::Texts() const {
    std::lock_guard lock(m_lock);
    std::vector<std::string> texts;
    for (const auto& box : m_boxes) texts.push_back(box.text);
    return texts;
}

void PrintBoxes(std::FILE* stream) {
    platform::SetMessageBoxSink([stream](const platform::MessageBoxRequest& box) {
        std::fprintf(stream, "box: %s\n", box.text.c_str());
        std::fflush(stream);
        return IDOK;
    });
}

}  // namespace testsupport
