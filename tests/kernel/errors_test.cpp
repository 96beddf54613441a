// The system's error texts, as the engine's reports show them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "platform/core/last_error.h"
#include "platform/kernel/errno_map.h"
#include "platform/kernel/errors.h"

namespace {

// English (United States): a language id that asks for the English texts.
constexpr DWORD kEnglishUs = 0x0409;

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer,
// hence the cast, and the caller must release the text with LocalFree. The text is copied before
// that. The returned length goes to *result, so callers can compare it with the size of the copy.
std::string AllocatedText(DWORD code, DWORD* result, DWORD language) {
    // Must start as null: if the call fails and stores nothing, the helper returns an empty string
    // and hands LocalFree a null pointer, not a stray one.
    char* text = nullptr;
    *result = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, language,
                             reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string copy = text != nullptr ? std::string(text) : std::string();
    EXPECT_EQ(LocalFree(text), nullptr);
    return copy;
}

TEST(ErrorTexts, KnownCodesHaveTheChineseSystemsTextWithEnglishOnRequest) {
    const struct {
        DWORD code;
        const char* chinese;
        const char* english;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, "系统找不到指定的文件。\r\n", "The system cannot find the file specified.\r\n"},
        {ERROR_ACCESS_DENIED, "拒绝访问。\r\n", "Access is denied.\r\n"},
        {ERROR_INVALID_HANDLE, "句柄无效。\r\n", "The handle is invalid.\r\n"},
        {ERROR_INVALID_PARAMETER, "参数错误。\r\n", "The parameter is incorrect.\r\n"},
        {ERROR_DISK_FULL, "磁盘空间不足。\r\n", "There is not enough space on the disk.\r\n"},
        {ERROR_OPERATION_ABORTED, "由于线程退出或应用程序请求，已中止 I/O 操作。\r\n",
         "The I/O operation has been aborted because of either a thread exit or an application request.\r\n"},
        {ERROR_IO_PENDING, "重叠 I/O 操作在进行中。\r\n", "Overlapped I/O operation is in progress.\r\n"},
        {ERROR_DEVICE_NOT_CONNECTED, "设备未连接。\r\n", "The device is not connected.\r\n"},
    };
    // Whatever language the caller names (the user's, the system's, neutral,
    // Chinese (PRC)), the system is a Chinese one; English only when asked for.
    const DWORD chineseLanguages[] = {LANG_USER_DEFAULT, 0x0800, 0x0000, 0x0804};
    // Lengths are counted in bytes without the closing zero. "拒绝访问。\r\n" has five characters of
    // three UTF-8 bytes each plus two for the line end, which makes 17.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        DWORD length = 0;
        for (DWORD language : chineseLanguages) {
            EXPECT_EQ(AllocatedText(c.code, &length, language), c.chinese) << "language " << language;
            EXPECT_EQ(length, std::string(c.chinese).size());
        }
        EXPECT_EQ(AllocatedText(c.code, &length, kEnglishUs), c.english);
        EXPECT_EQ(length, std::string(c.english).size());
    }
}

// Every code the serial layer can set, from every errno value its calls can
// give, has a Chinese text of one line.
TEST(ErrorTexts, EveryCodeThePlatformSetsHasAChineseText) {
    // The set starts with codes added by hand and drops duplicates, as many errno values may map
    // to one code.
    std::set<DWORD> codes = {ERROR_SUCCESS,           ERROR_IO_INCOMPLETE,       ERROR_IO_PENDING,
                             ERROR_OPERATION_ABORTED, ERROR_INSUFFICIENT_BUFFER, WAIT_TIMEOUT,
                             ERROR_INVALID_HANDLE,    ERROR_INVALID_PARAMETER};
    // Linux's errno values end below 150, so the loop passes through all of them, and 0 as well.
    // Both mappings are asked because opening a port has its own.
    for (int error = 0; error < 150; ++error) {
        codes.insert(platform::kernel::ErrorFromErrno(error));
        codes.insert(platform::kernel::OpenErrorFromErrno(error));
    }
    for (DWORD code : codes) {
        SCOPED_TRACE(code);
        DWORD length = 0;
        const std::string text = AllocatedText(code, &length, LANG_USER_DEFAULT);
        // More than two bytes means that there is text before the line end. It also has to be an
        // ASSERT, since substr below would throw on a string shorter than two bytes.
        ASSERT_GT(length, 2u);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
        // Chinese: the text holds bytes beyond ASCII (UTF-8), and is not the English one.
        EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](char ch) {
            // Plain char may be signed, in which case bytes beyond ASCII are negative and would
            // never reach 0x80 without the cast.
            return static_cast<unsigned char>(ch) >= 0x80;
        })) << text;
        EXPECT_NE(text, AllocatedText(code, &length, kEnglishUs));
    }
}

// A code without a text must return 0, set its own error and leave the pointer null, so there is
// nothing to free.
TEST(ErrorTexts, UnknownCodeGivesNothingAndSaysSo) {
    char* text = nullptr;
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 123456,
                             LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&text), 0, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    EXPECT_EQ(text, nullptr);
}

// Without the allocate flag the text goes straight into the caller's array. The 17 bytes and their
// closing zero fit into 64 but not into 12.
TEST(ErrorTexts, CallersBufferIsFilledOrRefusedWhenTooSmall) {
    char buffer[64];
    EXPECT_EQ(
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, sizeof buffer, nullptr),
        std::strlen("拒绝访问。\r\n"));
    EXPECT_STREQ(buffer, "拒绝访问。\r\n");
    char tiny[12] = "unset";
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, tiny, sizeof tiny, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // A refused call must not leave a cut-off text behind: the old content is still whole.
    EXPECT_STREQ(tiny, "unset");
}

}  // namespace
