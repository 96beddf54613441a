// The application's profile: an INI file of whole numbers, read whole and
// written whole.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/app.h"

namespace {

// A settings file larger than this is not ours: it is taken as damaged.
constexpr std::uintmax_t kLargestProfile = 64 * 1024;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 0x7F may hold.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Moves both ends inward past blanks: " a b " ends with begin 1 and end 4, giving "a b". Text of
// blanks alone gives an empty string, as begin stops at end.
std::string Trimmed(const std::string& s) {
    std::size_t begin = 0, end = s.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(s[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1]))) --end;
    return s.substr(begin, end - begin);
}

std::filesystem::path ConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute path counts; an unset, empty or relative value falls through to HOME.
    if (config && *config == '/') return std::filesystem::path(config) / "zavlink";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".config" / "zavlink";
}

// The file's lines; none when it is missing, unreadable or too large.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::error_code error;
    // The error_code overload reports a missing file through `error` instead of throwing, so a
    // first run simply reads as no lines.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kLargestProfile) return lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // getline strips only the '\n', so a file with CRLF line ends would otherwise keep a '\r'
        // on each line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Tells whether the line is a "[name]" header, and if `name` is not null, stores the name trimmed
// and in lower case: "[ Main ]" gives "main". FindEntry relies on that form for its comparison.
bool IsSection(const std::string& line, std::string* name) {
    const std::string t = Trimmed(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    if (name) *name = Lower(Trimmed(t.substr(1, t.size() - 2)));
    return true;
}

// The position of entry `entry` of section `section` in `lines` (-1 when
// absent); `sectionEnd` is where a new entry of the section would go (-1 when
// the section is absent).
int FindEntry(const std::vector<std::string>& lines, const std::string& section, const std::string& entry,
              int& sectionEnd) {
    const std::string wantedSection = Lower(section), wantedEntry = Lower(entry);
    bool inSection = false;
    sectionEnd = -1;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        std::string name;
        if (IsSection(lines[i], &name)) {
            // Every header decides anew, so a section that appears twice is searched in both
            // places and the first matching entry wins.
            inSection = name == wantedSection;
            if (inSection) sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        const std::string& line = lines[i];
        // Blank lines do not move the insertion point, so a new entry lands before the gap that
        // separates sections. For "[a]", "x=1", "", "[b]" and section a, sectionEnd is 2, right
        // after "x=1".
        if (!Trimmed(line).empty()) sectionEnd = i + 1;
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && Lower(Trimmed(line.substr(0, equals))) == wantedEntry) return i;
    }
    return -1;
}

// A whole decimal number (optional sign, blanks around); false for anything else.
bool ParseInt(const std::string& text, int& value) {
    const std::string t = Trimmed(text);
    // The longest accepted text is 11 characters, the length of "-2147483648".
    if (t.empty() || t.size() > 11) return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(t.c_str(), &end, 10);
    // The end check refuses trailing text such as "12abc". The range check is needed where long is
    // wider than int, since strtol then accepts 2147483648 without an error.
    if (errno != 0 || end != t.c_str() + t.size() || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

std::string CWinApp::ProfilePath() const {
    std::string name;
    if (m_pszProfileName && *m_pszProfileName) {
        name = m_pszProfileName;
    } else {
        // Without a profile name the file is named after the application in lower case, so the
        // spelling of the name does not change which file is used.
        name = Lower(m_pszAppName && *m_pszAppName ? m_pszAppName : AfxGetAppName());
        if (name.empty()) name = "zavlink";
        name += ".ini";
    }
    // A whole path (as the original takes for its INI files) stands as it is.
    return (ConfigFolder() / name).string();
}

// Reads the file afresh on each call, so a value just written is seen at once. A negative number
// comes back as its unsigned equivalent (-1 as 4294967295), and the caller casts it to int to
// recover it.
UINT CWinApp::GetProfileInt(LPCTSTR section, LPCTSTR entry, int nDefault) {
    if (!section || !entry) return static_cast<UINT>(nDefault);
    const std::vector<std::string> lines = ReadLines(ProfilePath());
    int sectionEnd = -1;
    const int at = FindEntry(lines, section, entry, sectionEnd);
    int value = nDefault;
    if (at >= 0 &&
        !ParseInt(lines[static_cast<std::size_t>(at)].substr(lines[static_cast<std::size_t>(at)].find('=') + 1), value))
        value = nDefault;
    return static_cast<UINT>(value);
}

// Reads all lines, changes or adds one, and writes the whole file back, so other sections,
// comments and blank lines keep their place.
BOOL CWinApp::WriteProfileInt(LPCTSTR section, LPCTSTR entry, int nValue) {
    if (!section || !entry) return FALSE;
    const std::string path = ProfilePath();
    std::vector<std::string> lines = ReadLines(path);
    const std::string line = std::string(entry) + "=" + std::to_string(nValue);
    int sectionEnd = -1;
    const int at = FindEntry(lines, section, entry, sectionEnd);
    if (at >= 0) {
        // The whole line is replaced, including the entry's old spelling and any text after its
        // number.
        lines[static_cast<std::size_t>(at)] = line;
    } else if (sectionEnd >= 0) {
        lines.insert(lines.begin() + sectionEnd, line);
    } else {
        // Sets the new section off with a blank line, unless the file is empty or already ends
        // with one.
        if (!lines.empty() && !Trimmed(lines.back()).empty()) lines.emplace_back();
        lines.push_back(std::string("[") + section + "]");
        lines.push_back(line);
    }

    std::error_code error;
    // A failure here is not checked, because the fopen below then fails and reports it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    // The new text goes to a file in the same folder, so that rename stays within one file system
    // and can replace the profile in one step.
    const std::string temporary = path + ".new";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) return FALSE;
    bool ok = true;
    for (const std::string& l : lines) ok = ok && std::fprintf(out, "%s\n", l.c_str()) >= 0;
    // The call stands before `ok` here and in the next two lines, so it runs even after an earlier
    // failure; fclose in particular must run to release the file.
    ok = std::fflush(out) == 0 && ok;
    // The data must reach the disk before the rename, or a crash could leave the profile's name on
    // an incomplete file.
    ok = fsync(fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    // Until the rename succeeds the old profile is untouched; on failure only the temporary file
    // is removed.
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return FALSE;
    }
    return TRUE;
}
