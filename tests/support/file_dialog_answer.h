// Answers the next file dialog from inside its own modal loop, as a user
// would: types the chosen path and presses the accept button, or cancels.
#pragma once

#include <QStringList>
#include <QTimer>

#include <string>
#include <vector>

namespace testsupport {

class FileDialogAnswer {
public:
    // `path` empty: the dialog is cancelled. A dialog still open after
    // `giveUpMs` is cancelled too, and `answered` stays false, so a test that
    // waits for it fails instead of hanging.
    explicit FileDialogAnswer(std::string path, int giveUpMs = 20000);

    bool answered = false;
    std::string title;
    std::vector<std::string> texts;  // every label and button, as shown
    QStringList filters;

private:
    void Try();

    std::string m_path;
    int m_triesLeft;
    QTimer m_timer;
};

}  // namespace testsupport
