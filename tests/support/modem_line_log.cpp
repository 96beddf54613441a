/*
 * Parses the modem log, writes the input-lines file and builds the environment that names both.
 * ReadModemLineLog loads the whole file each time and passes it through ParseModemLineLog to
 * ParseEntry, line by line. FakeModemLines owns the temporary folder both paths lie in, but its
 * constructor creates neither file, so reading before anything is logged gives an empty list.
 */
#include "modem_line_log.h"

#include <stdlib.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testsupport {
namespace {

// "<microseconds> <what> <value>"; false for anything else.
bool ParseEntry(std::string_view line, ModemLineEntry* entry) {
    const std::size_t firstSpace = line.find(' ');
    if (firstSpace == std::string_view::npos) return false;
    const std::size_t secondSpace = line.find(' ', firstSpace + 1);
    // Two spaces in a row would make an empty `what`, so the line is rejected.
    if (secondSpace == std::string_view::npos || secondSpace == firstSpace + 1) return false;
    // The number must fill everything before the first space: "12x DTR 1" stops at the x and is
    // refused.
    const auto [end, error] = std::from_chars(line.data(), line.data() + firstSpace, entry->microseconds);
    if (error != std::errc() || end != line.data() + firstSpace) return false;
    entry->what = std::string(line.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    entry->value = std::string(line.substr(secondSpace + 1));
    return !entry->value.empty();
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::vector<ModemLineEntry> ParseModemLineLog(std::string_view text) {
    std::vector<ModemLineEntry> entries;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) break;  // not yet ended: still being written
        ModemLineEntry entry;
        if (ParseEntry(text.substr(0, end), &entry)) entries.push_back(std::move(entry));
        text.remove_prefix(end + 1);
    }
    return entries;
}

std::vector<ModemLineEntry> ReadModemLineLog(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return ParseModemLineLog(text.str());
}

std::vector<ModemLineEntry> EntriesOf(const std::vector<ModemLineEntry>& entries, std::string_view what) {
    std::vector<ModemLineEntry> chosen;
    for (const ModemLineEntry& entry : entries) {
        if (entry.what == what) chosen.push_back(entry);
    }
    return chosen;
}

void WriteModemInputLines(const std::filesystem::path& file, int bits) {
    // Kept in the target's folder, because rename replaces a file in one step only within one file
    // system.
    const std::filesystem::path aside = file.string() + ".new";
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out << bits << '\n';
        // Flushing first brings a failed write to light before the old file is replaced; the block
        // then closes the stream ahead of the rename.
        if (!out.flush()) throw std::runtime_error("cannot write " + aside.string());
    }
    std::filesystem::rename(aside, file);
}

FakeModemLines::FakeModemLines(std::filesystem::path library) : m_library(std::move(library)) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/zavlink-modem-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
}

FakeModemLines::~FakeModemLines() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::vector<std::string> FakeModemLines::ChildEnvironment() const {
    const std::string preloaded = EnvironmentValue("LD_PRELOAD");
    const std::string asanOptions = EnvironmentValue("ASAN_OPTIONS");
    // A variable set but empty counts as unset, so no stray ":" is added.
    return {
        "LD_PRELOAD=" + m_library.string() + (preloaded.empty() ? "" : ":" + preloaded),
        "ASAN_OPTIONS=" + asanOptions + (asanOptions.empty() ? "" : ":") + "verify_asan_link_order=0",
        "ZAVLINK_FAKE_MODEM_LOG=" + LogPath().string(),
        "ZAVLINK_FAKE_MODEM_INPUT=" + InputPath().string(),
    };
}

void FakeModemLines::UseInThisProcess() const {
    setenv("ZAVLINK_FAKE_MODEM_LOG", LogPath().c_str(), 1);
    setenv("ZAVLINK_FAKE_MODEM_INPUT", InputPath().c_str(), 1);
}

}  // namespace testsupport
