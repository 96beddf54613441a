// Code pages on glibc's iconv: the locale's character set by nl_langinfo, and
// conversions through UTF-16.
#include "platform/core/code_page.h"

#include <iconv.h>
#include <langinfo.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "platform/core/last_error.h"

namespace {

// maxCharSize is what GetCPInfo reports, and below 2 it lets IsDBCSLeadByteEx answer without
// iconv. iconvName goes to iconv_open as it stands, while GetACP compares its normalised form with
// the locale's character set.
struct CodePageName {
    UINT codePage;
    const char* iconvName;
    UINT maxCharSize;
};

// The code pages this platform converts, with iconv's name for each.
constexpr CodePageName kCodePages[] = {
    {CP_UTF8, "UTF-8", 4},    {936, "GBK", 2},          {54936, "GB18030", 4},     {950, "BIG5", 2},
    {932, "CP932", 2},        {949, "CP949", 2},        {20932, "EUC-JP", 3},      {51949, "EUC-KR", 2},
    {20127, "ASCII", 1},      {874, "CP874", 1},        {1250, "CP1250", 1},       {1251, "CP1251", 1},
    {1252, "CP1252", 1},      {1253, "CP1253", 1},      {1254, "CP1254", 1},       {1255, "CP1255", 1},
    {1256, "CP1256", 1},      {1257, "CP1257", 1},      {1258, "CP1258", 1},       {20866, "KOI8-R", 1},
    {21866, "KOI8-U", 1},     {28591, "ISO-8859-1", 1}, {28592, "ISO-8859-2", 1},  {28593, "ISO-8859-3", 1},
    {28594, "ISO-8859-4", 1}, {28595, "ISO-8859-5", 1}, {28596, "ISO-8859-6", 1},  {28597, "ISO-8859-7", 1},
    {28598, "ISO-8859-8", 1}, {28599, "ISO-8859-9", 1}, {28603, "ISO-8859-13", 1}, {28605, "ISO-8859-15", 1},
};

// The locale's character-set names (upper case, without '-' and '_') that
// name another code page than the one iconv's name gives.
const std::map<std::string, UINT>& CodesetAliases() {
    // Keys must have the form Normalised returns, or they are never found: ANSI_X3.4-1968 loses
    // its underscore and hyphen but keeps its dot.
    static const std::map<std::string, UINT> aliases = {
        {"UTF8", CP_UTF8},
        {"GB2312", 936},
        {"EUCCN", 936},
        {"CP936", 936},
        {"BIG5HKSCS", 950},
        {"SHIFTJIS", 932},
        {"SJIS", 932},
        // The plain C locale says nothing about bytes above 0x7F: the
        // programs' own UTF-8 is the better guess.
        {"ANSIX3.41968", CP_UTF8},
        {"ASCII", CP_UTF8},
        {"USASCII", CP_UTF8},
    };
    return aliases;
}

// Lets spellings meet: iso-8859-15 and ISO_8859-15 both become ISO885915.
std::string Normalised(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p)
        if (*p != '-' && *p != '_') out += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return out;
}

// Resolves CP_ACP through the current locale first. The result points into the static table, and
// is null for a code page not listed there.
const CodePageName* Find(UINT codePage) {
    if (codePage == CP_ACP) codePage = GetACP();
    for (const CodePageName& entry : kCodePages)
        if (entry.codePage == codePage) return &entry;
    return nullptr;
}

// Naming the byte order keeps iconv from writing a byte order mark and makes its output match
// WCHAR in memory.
const char* const kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// One iconv descriptor per direction and code page and thread, kept.
class Converters {
public:
    ~Converters() {
        for (auto& [key, cd] : m_open) iconv_close(cd);
    }
    iconv_t Get(const CodePageName& page, bool toWide) {
        const auto key = std::make_pair(page.codePage, toWide);
        auto it = m_open.find(key);
        if (it == m_open.end()) {
            iconv_t cd = toWide ? iconv_open(kUtf16, page.iconvName) : iconv_open(page.iconvName, kUtf16);
            // A failed open is not stored, so the next call tries again and the destructor closes
            // only real descriptors.
            if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
            it = m_open.emplace(key, cd).first;
        }
        iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return it->second;
    }

private:
    std::map<std::pair<UINT, bool>, iconv_t> m_open;
};

iconv_t Converter(const CodePageName& page, bool toWide) {
    // An iconv descriptor carries conversion state, so threads must not share one. Each thread
    // keeps its own set, without a lock, until it ends.
    thread_local Converters converters;
    return converters.Get(page, toWide);
}

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Converts `length` bytes of `input` with `cd` into `out`. At a place that does
// not convert: false when `strict`, else `substitute` is appended and the
// input moves on by `skip(position)` bytes.
template <class Skip>
bool Convert(iconv_t cd, const char* input, std::size_t length, std::string& out, bool strict,
             const std::string& substitute, Skip skip, BOOL* substituted) {
    char buffer[4096];
    std::size_t at = 0;
    while (at < length) {
        char* in = const_cast<char*>(input + at);
        std::size_t inLeft = length - at;
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // Saved at once, because append may allocate and change errno.
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        // After a failure inLeft still counts the input that did not convert, so `at` now stands
        // on the offending character.
        at = length - inLeft;
        if (result != static_cast<std::size_t>(-1)) continue;
        // A full buffer only ends the round: 10000 ASCII bytes become 20000 bytes of UTF-16 and
        // take at least five rounds.
        if (error == E2BIG) continue;
        // What remains is an invalid sequence or a character cut off by the end of the input; both
        // are treated alike.
        if (strict) return false;
        out += substitute;
        if (substituted) *substituted = TRUE;
        // The skip must be at least 1, or the loop would never end.
        at += skip(at);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush a state-dependent encoding back to its initial shift state.
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    // This also writes out a letter that glibc's CP1255 and CP1258 decoders hold back in case a
    // combining mark follows.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    return true;
}

}  // namespace

// Looks for the locale's character set among the aliases first, then among the table's own names.
// The order matters for ASCII, which is in both: the alias gives CP_UTF8, where the table would
// give 20127. ISO-8859-15 has no alias and gives 28605. An unknown name falls back to CP_UTF8, so
// the result is always a listed code page.
UINT GetACP() {
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || !*codeset) return CP_UTF8;
    const std::string name = Normalised(codeset);
    const auto& aliases = CodesetAliases();
    if (auto it = aliases.find(name); it != aliases.end()) return it->second;
    for (const CodePageName& entry : kCodePages)
        if (Normalised(entry.iconvName) == name) return entry.codePage;
    return CP_UTF8;
}

// CP_ACP itself is refused, though the other functions accept it. A listed page also needs a
// converter that iconv can open on this system; only the direction to UTF-16 is tried.
BOOL IsValidCodePage(UINT codePage) {
    const CodePageName* page = codePage == CP_ACP ? nullptr : Find(codePage);
    return page && Converter(*page, true) != reinterpret_cast<iconv_t>(-1);
}

// Feeds the single byte to the decoder and reads the answer from the kind of failure. In code page
// 932, 0x83 needs a second byte, so iconv reports EINVAL and the result is TRUE; 0xB1 is a
// complete katakana character and gives FALSE.
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
    const CodePageName* page = Find(codePage);
    if (!page || page->maxCharSize < 2 || testChar < 0x80) return FALSE;
    iconv_t cd = Converter(*page, true);
    if (cd == reinterpret_cast<iconv_t>(-1)) return FALSE;
    char byte = static_cast<char>(testChar);
    char* in = &byte;
    std::size_t inLeft = 1;
    char buffer[16];
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    // A lead byte alone is an incomplete character, not a wrong one.
    return iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) && errno == EINVAL;
}

BOOL GetCPInfo(UINT codePage, CPINFO* info) {
    const CodePageName* page = Find(codePage);
    if (!page || !info) return Fail(ERROR_INVALID_PARAMETER);
    std::memset(info, 0, sizeof *info);
    info->MaxCharSize = page->maxCharSize;
    return TRUE;
}

// Converts everything into a temporary string first, even when only the size is asked for, so a
// buffer that is too small is left untouched. A length of -1 counts the terminating zero: "ab"
// gives 3. With an explicit length no zero is added.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide,
                        int wideLength) {
    if (!multiByte || wideLength < 0 || (wideLength > 0 && !wide) || multiByteLength < -1 || multiByteLength == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    const CodePageName* page = Find(codePage);
    if (!page) return Fail(ERROR_INVALID_PARAMETER);
    iconv_t cd = Converter(*page, true);
    if (cd == reinterpret_cast<iconv_t>(-1)) return Fail(ERROR_INVALID_PARAMETER);
    const std::size_t length =
        multiByteLength < 0 ? std::strlen(multiByte) + 1 : static_cast<std::size_t>(multiByteLength);
    std::string utf16;
    const char16_t replacement = u'\uFFFD';
    // Convert appends raw bytes, so the character is taken as it lies in memory, which is the byte
    // order kUtf16 names.
    const std::string substitute(reinterpret_cast<const char*>(&replacement), sizeof replacement);
    // Bad input is replaced one byte at a time: UTF-8 text ending in E2 82 gives two U+FFFD, one
    // for the cut-off sequence and one for the stray 82.
    if (!Convert(
            cd, multiByte, length, utf16, (flags & MB_ERR_INVALID_CHARS) != 0, substitute,
            [](std::size_t) { return std::size_t{1}; }, nullptr))
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    const int units = static_cast<int>(utf16.size() / sizeof(WCHAR));
    if (wideLength == 0) return units;
    if (units > wideLength) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(wide, utf16.data(), utf16.size());
    return units;
}

// Mirrors MultiByteToWideChar, but ignores the flags and never fails on a character: it
// substitutes instead. *usedDefaultChar is written only once the arguments and the code page have
// been accepted.
int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int wideLength, LPSTR multiByte, int multiByteLength,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (!wide || multiByteLength < 0 || (multiByteLength > 0 && !multiByte) || wideLength < -1 || wideLength == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    const CodePageName* page = Find(codePage);
    if (!page) return Fail(ERROR_INVALID_PARAMETER);
    iconv_t cd = Converter(*page, false);
    if (cd == reinterpret_cast<iconv_t>(-1)) return Fail(ERROR_INVALID_PARAMETER);
    std::size_t units = 0;
    if (wideLength < 0) {
        while (wide[units]) ++units;
        ++units;
    } else {
        units = static_cast<std::size_t>(wideLength);
    }
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    // A character the code page lacks (or a lone surrogate) becomes the default character.
    const std::string substitute = page->codePage == CP_UTF8 ? "\xEF\xBF\xBD" : (defaultChar ? defaultChar : "?");
    // Steps over a whole surrogate pair, so that one character gives one substitute: D83D DE00 in
    // code page 936 skips 4 bytes and yields a single '?'. A lone D83D skips 2.
    auto skip = [wide, units](std::size_t byteAt) {
        const std::size_t unit = byteAt / sizeof(WCHAR);
        const bool pair = wide[unit] >= 0xD800 && wide[unit] <= 0xDBFF && unit + 1 < units &&
                          wide[unit + 1] >= 0xDC00 && wide[unit + 1] <= 0xDFFF;
        return (pair ? 2 : 1) * sizeof(WCHAR);
    };
    std::string out;
    // The result can be ignored, because Convert returns false only when strict.
    Convert(cd, reinterpret_cast<const char*>(wide), units * sizeof(WCHAR), out, false, substitute, skip,
            usedDefaultChar);
    const int bytes = static_cast<int>(out.size());
    if (multiByteLength == 0) return bytes;
    if (bytes > multiByteLength) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(multiByte, out.data(), out.size());
    return bytes;
}
