// The system's words for why a file operation failed: the platform's Chinese
// system texts (FormatMessageA), as the engine's reports use them, for the
// errno value that a C library call left.
#pragma once

#include <string>

namespace client {

// Why opening a file failed (`error`: errno), on one line.
std::string OpenErrorText(int error);
// Why reading or writing an open file failed (`error`: errno), on one line.
std::string IoErrorText(int error);

}  // namespace client
