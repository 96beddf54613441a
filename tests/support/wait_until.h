// Waiting for a condition on a thread that runs no event loop of its own.
#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// Checks `condition` every 50 ms until it holds; false when it still does not
// after `limit`.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace testsupport
