// The system's error texts, as the engine's reports show them.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/last_error.h"
#include "platform/kernel/errors.h"

namespace {

std::string AllocatedText(DWORD code, DWORD* result) {
    char* text = nullptr;
    *result = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                             LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string copy = text != nullptr ? std::string(text) : std::string();
    EXPECT_EQ(LocalFree(text), nullptr);
    return copy;
}

TEST(ErrorTexts, KnownCodesHaveTheirOneLineText) {
    const struct {
        DWORD code;
        const char* text;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
        {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
        {ERROR_OPERATION_ABORTED,
         "The I/O operation has been aborted because of either a thread exit or an application request.\r\n"},
        {ERROR_IO_PENDING, "Overlapped I/O operation is in progress.\r\n"},
        {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        DWORD length = 0;
        EXPECT_EQ(AllocatedText(c.code, &length), c.text);
        EXPECT_EQ(length, std::string(c.text).size());
    }
}

TEST(ErrorTexts, EveryCodeThePlatformSetsHasAText) {
    for (DWORD code : {ERROR_SUCCESS, ERROR_NOT_ENOUGH_MEMORY, ERROR_BAD_COMMAND, ERROR_GEN_FAILURE,
                       ERROR_NOT_SUPPORTED, ERROR_SEM_TIMEOUT, ERROR_IO_INCOMPLETE, ERROR_INSUFFICIENT_BUFFER}) {
        SCOPED_TRACE(code);
        DWORD length = 0;
        const std::string text = AllocatedText(code, &length);
        EXPECT_GT(length, 2u);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    }
}

TEST(ErrorTexts, UnknownCodeGivesNothingAndSaysSo) {
    char* text = nullptr;
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 123456,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    EXPECT_EQ(text, nullptr);
}

TEST(ErrorTexts, CallersBufferIsFilledOrRefusedWhenTooSmall) {
    char buffer[64];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             ERROR_ACCESS_DENIED, 0, buffer, sizeof buffer, nullptr),
              19u);
    EXPECT_STREQ(buffer, "Access is denied.\r\n");
    char tiny[8] = "unset";
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, tiny, sizeof tiny,
                             nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(tiny, "unset");
}

}  // namespace
