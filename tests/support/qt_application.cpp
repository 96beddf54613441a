/*
 * Makes the process's QApplication on the first call and marks the calling thread on every call.
 */
#include "tests/support/qt_application.h"

#include <QApplication>

#include "platform/core/thread_queue.h"

namespace testsupport {

void EnsureApplication(const char* name) {
    if (!QApplication::instance()) {
        // QApplication keeps referring to both, so they must outlive this call.
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(name), nullptr};
        new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    platform::MarkUiThread();
}

}  // namespace testsupport
