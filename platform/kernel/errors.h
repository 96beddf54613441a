// The system's texts for error codes: FormatMessageA and LocalFree.
//
// Offers FormatMessageA with FORMAT_MESSAGE_FROM_SYSTEM, optionally with
// FORMAT_MESSAGE_ALLOCATE_BUFFER (the text is then allocated for LocalFree).
//
// Promises:
//  - Every error code that this platform sets has the one-line text that a
//    Simplified Chinese system gives for it (UTF-8), ending in "\r\n" as on the
//    original platform; whatever the locale, the programs speak Chinese.
//  - A language id that asks for English (primary language 0x09, any sub-language)
//    gets the English text; so does a code without a Chinese text.
//  - For a code without a text: 0 and ERROR_MR_MID_NOT_FOUND; the caller shows
//    its own text then.
//  - With a caller's buffer that is too small: 0 and ERROR_INSUFFICIENT_BUFFER.
//  - The result is the length of the text without its terminating NUL.
// Not kept: message tables of modules, texts from strings, inserts, languages
// other than Chinese and English (every other language id gives the Chinese texts).
#pragma once

#include <cstdarg>

#include "platform/core/win_types.h"

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

constexpr DWORD LANG_USER_DEFAULT = 0x0400;

// Error codes that only this part of the platform sets.
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* args);

// Frees a block that FormatMessageA allocated. Returns null on success (and for null).
HLOCAL LocalFree(HLOCAL memory);
