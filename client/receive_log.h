// CReceiveLog: the file that received bytes are appended to, exactly as they
// arrived (a binary log), while the user has logging on.
//
// Open appends to the file (making it when missing). Write hands every byte
// to the system at once, so that nothing waits in the program and a failure
// shows with the write that met it; after a failure the log is closed.
// Error texts say what went wrong in the system's words (system_text.h).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace client {

class CReceiveLog {
public:
    CReceiveLog() = default;
    ~CReceiveLog() { Close(); }
    CReceiveLog(const CReceiveLog&) = delete;
    CReceiveLog& operator=(const CReceiveLog&) = delete;

    bool Open(const std::string& path);
    bool Write(std::string_view bytes);
    // Closes the file; false when its last bytes could not be written.
    bool Close();

    bool IsOpen() const { return m_file != nullptr; }
    const std::string& Path() const { return m_path; }
    // Why the last Open, Write or Close failed.
    const std::string& ErrorText() const { return m_error; }

private:
    bool Failed(int error, bool opening);

    std::FILE* m_file = nullptr;
    std::string m_path;
    std::string m_error;
};

}  // namespace client
