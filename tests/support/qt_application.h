// The Qt application of a test process: made once, on first use, with the
// calling thread marked as the user-interface thread.
#pragma once

namespace testsupport {

// Makes the application (named `name`) unless there is one. Closing the last
// window does not end it: the next test opens the next.
void EnsureApplication(const char* name);

}  // namespace testsupport
