// CString: the framework's narrow string.
//
// Promises: the length is counted, not found by a terminating zero, so a
// CString holds any bytes, zero bytes included (Append with a length, the
// (data, length) constructor). The text is always followed by a zero byte, so
// the LPCTSTR conversion gives a C string for code that wants one. Format is
// printf-style and sized to its result: it never overflows.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/win_types.h"

class CString {
public:
    CString() = default;
    CString(const char* text) : m_text(text ? text : "") {}
    CString(const char* data, int length) : m_text(data, length > 0 ? static_cast<std::size_t>(length) : 0) {}
    CString(std::string_view text) : m_text(text) {}

    int GetLength() const { return static_cast<int>(m_text.size()); }
    BOOL IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    const char* GetString() const { return m_text.c_str(); }
    operator LPCTSTR() const { return m_text.c_str(); }
    char GetAt(int index) const { return m_text.at(static_cast<std::size_t>(index)); }
    char operator[](int index) const { return GetAt(index); }

    CString& operator=(const char* text) {
        m_text = text ? text : "";
        return *this;
    }
    CString& operator+=(const CString& other) {
        m_text += other.m_text;
        return *this;
    }
    CString& operator+=(const char* text) {
        if (text) m_text += text;
        return *this;
    }
    CString& operator+=(char c) {
        m_text += c;
        return *this;
    }
    void Append(const char* data, int length) {
        if (data && length > 0) m_text.append(data, static_cast<std::size_t>(length));
    }

    // printf-style formatting into this string, of any length.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Loads string `id` of the program's string table; FALSE (and empty) when there is none.
    BOOL LoadString(UINT id);

    // The bytes as a standard string (zero bytes included).
    const std::string& str() const { return m_text; }
    std::string_view view() const { return m_text; }

    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, const char* b) { return a.m_text == (b ? b : ""); }
    friend CString operator+(CString a, const CString& b) {
        a += b;
        return a;
    }

private:
    std::string m_text;
};
