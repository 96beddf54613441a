// Code pages: the system's character set for narrow texts that leave the
// program (the locale's LC_CTYPE character set, as the original platform's
// ANSI code page), and conversions between code pages and UTF-16.
//
// The programs' own narrow strings are UTF-8 (CP_UTF8). GetACP is the code
// page of the locale's character set: CP_UTF8 for UTF-8 (and for the plain
// "C"/POSIX locale, whose ASCII says nothing about other bytes), 936 for GBK
// and GB2312, 54936 for GB18030, 950 for Big5, and so on for the character
// sets iconv knows; it is read afresh on every call.
//
// MultiByteToWideChar and WideCharToMultiByte behave as on the original
// platform: a length of -1 means "up to and including the terminating zero";
// an output size of 0 asks for the size needed; 0 is returned on failure with
// the reason in GetLastError (ERROR_NO_UNICODE_TRANSLATION,
// ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER). Without
// MB_ERR_INVALID_CHARS, bytes that do not decode become U+FFFD; characters a
// code page cannot hold become its default character ('?'), and
// *usedDefaultChar tells whether that happened.
#pragma once

#include "platform/core/win_types.h"

using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPBOOL = BOOL*;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

struct CPINFO {
    UINT MaxCharSize;  // bytes of the longest character
};

UINT GetACP();
BOOL IsValidCodePage(UINT codePage);
BOOL GetCPInfo(UINT codePage, CPINFO* info);
// Whether `testChar` starts a character of more than one byte in `codePage`.
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide, int wideLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte, int multiByteLength,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);
