// Message boxes of a program without a display: one line each on standard
// error (time, program, caption when it is not the program's, text).
#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "platform/ui/console_message_box.h"

namespace {

// Compares ConsoleMessageBoxLine with whole expected lines, using one fixed moment for the whole
// table. Line breaks, with a blank before them, shrink to one blank and white space at the end
// goes, while leading and inner blanks stay: "  kept  blanks " loses only its last one. An empty
// caption is left out, as the program's own is.
TEST(ConsoleMessageBox, EveryBoxIsOneLineWithTimeAndProgram) {
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 17;
    when.tm_hour = 8;
    when.tm_min = 5;
    when.tm_sec = 9;
    // A negative value lets mktime work out whether daylight saving applies, so the moment is
    // 08:05:09 local time in whatever zone the test runs.
    when.tm_isdst = -1;
    const long long at = static_cast<long long>(std::mktime(&when));
    const struct {
        const char* caption;
        const char* text;
        const char* line;
    } cases[] = {
        {"Zavhost", "串口配置格式错误", "2026-12-17 08:05:09 Zavhost: 串口配置格式错误"},
        {"Application Error",
         "WARNING:  ClearCommError() Failed with the following error: \nThe device is not connected.\r\n\nPort: 1\n",
         "2026-12-17 08:05:09 Zavhost: Application Error: WARNING:  ClearCommError() Failed with the following "
         "error: The device is not connected. Port: 1"},
        {"", "\n\n", "2026-12-17 08:05:09 Zavhost: "},
        {"Zavhost", "two\r\nlines", "2026-12-17 08:05:09 Zavhost: two lines"},
        {"Zavhost", "  kept  blanks ", "2026-12-17 08:05:09 Zavhost:   kept  blanks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string line = platform::ConsoleMessageBoxLine({nullptr, c.text, c.caption, MB_OK}, "Zavhost", at);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

}  // namespace
