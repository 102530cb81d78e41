/*
 * Splits a file into lines, each kept with its own ending, and searches those lines anew on each
 * call; there is no separate index of sections or keys. FindSection yields a header's line number,
 * FindKey searches from there to the next header, and FindEntry joins the two for the getters.
 * SetString edits or inserts lines in memory, and nothing reaches the disk until Save joins them
 * and replaces the file. A failed read leaves no lines and blocks Save.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/fd_io.h"
#include "platform/replace_file.h"

namespace qz::platform {

namespace {

constexpr size_t npos = std::string::npos;

// "[section]", appended piece by piece: GCC 12 at -O3 warns falsely on `"[" + std::string(...)`.
std::string SectionHeader(std::string_view section) {
    std::string header;
    header.reserve(section.size() + 2);
    header += '[';
    header += section;
    header += ']';
    return header;
}

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Folds only ASCII letters, whatever the locale: "Port" equals "PORT", while bytes above 127 must
// match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The name of a "[name]" line, or false.
bool SectionName(std::string_view line, std::string_view& name) {
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() != '[')
        return false;
    const auto close = text.find(']');
    // "[ab]" has close = 3, so 2 characters from index 1 give "ab"; without the closing bracket,
    // "[ab" takes the rest of the line. Text after the bracket is ignored.
    name = Trim(text.substr(1, close == std::string_view::npos ? npos : close - 1));
    return true;
}

// The key and value of a "key=value" line; comment lines and lines without '=' are no entries.
bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == ';' || text.front() == '[')
        return false;
    // The first '=' splits, so "a=b=c" is key "a" with value "b=c".
    const auto eq = text.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = Trim(text.substr(0, eq));
    value = Trim(text.substr(eq + 1));
    return true;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, bool& existed) {
    existed = false;
    // Non-blocking, so a FIFO in the file's place cannot stall the reader; only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR;  // no such file: nothing to read
    // Set before the type and size checks, so a folder or an oversized file counts as present and
    // unreadable rather than missing.
    existed = true;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char chunk[4096];
    while (ok) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        // The size is tested before appending, so bytes never exceeds the limit; a file of exactly
        // kMaxIniFileBytes passes, since the last read adds 0. The n < 0 test must come first,
        // because -1 cast to size_t would be huge.
        if (n < 0 || bytes.size() + static_cast<size_t>(n) > kMaxIniFileBytes) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    std::string bytes;
    if (!ReadWholeFile(path_, bytes, existed_)) {
        unreadable_ = true;
        return;
    }
    size_t start = 0;
    while (start < bytes.size()) {
        const auto lf = bytes.find('\n', start);
        Line line;
        if (lf == npos) {
            line.text = bytes.substr(start);
            start = bytes.size();
        } else {
            line.text = bytes.substr(start, lf - start);
            // Built, not assigned from a literal: GCC 12 at -O3 warns falsely on that assignment.
            line.ending = std::string(1, '\n');
            start = lf + 1;
        }
        // Only a '\r' right before '\n' belongs to the ending; one at the end of an unterminated
        // last line stays in the text, so Text gives back the bytes as read.
        if (!line.ending.empty() && !line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.ending = "\r\n";
        }
        lines_.push_back(std::move(line));
    }
}

size_t IniFile::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        std::string_view name;
        if (SectionName(lines_[i].text, name) && SameName(name, section))
            return i;
    }
    return npos;
}

size_t IniFile::FindKey(size_t header, std::string_view key) const {
    for (size_t i = header + 1; i < lines_.size(); ++i) {
        std::string_view name, value;
        // The next header ends the section, so a key under a second header of the same name is not
        // found.
        if (SectionName(lines_[i].text, name))
            break;
        if (KeyValue(lines_[i].text, name, value) && SameName(name, key))
            return i;
    }
    return npos;
}

bool IniFile::FindEntry(std::string_view section, std::string_view key, Entry& entry) const {
    const size_t header = FindSection(section);
    if (header == npos)
        return false;
    const size_t line = FindKey(header, key);
    if (line == npos)
        return false;
    std::string_view name;
    // The value is a view into the line's text and holds only until that line is changed;
    // GetString copies it.
    KeyValue(lines_[line].text, name, entry.value);
    entry.line = line;
    return true;
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view fallback,
                               size_t maxChars) const {
    Entry entry;
    const std::string_view value = FindEntry(section, key, entry) ? entry.value : fallback;
    return std::string(value.substr(0, maxChars));
}

int32_t IniFile::GetInt(std::string_view section, std::string_view key, int32_t fallback) const {
    Entry entry;
    if (!FindEntry(section, key, entry) || entry.value.empty())
        return fallback;
    const std::string_view text = entry.value;
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    uint32_t magnitude = 0;  // wraps like the 32-bit reader it stands in for
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = magnitude * 10u + static_cast<uint32_t>(text[i] - '0');
    // Subtracting in unsigned avoids signed overflow: "-5" gives 4294967291, cast to -5, and
    // "4294967297" has already wrapped to 1.
    return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

std::string IniFile::NewLineEnding() const {
    // The first line decides for the whole file; an empty file or a lone line without an ending
    // gives "\n".
    return lines_.empty() || lines_.front().ending.empty() ? "\n" : lines_.front().ending;
}

bool IniFile::SetString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view cleanKey = Trim(key);
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) || cleanKey.empty() ||
        cleanKey.find('=') != std::string_view::npos || cleanKey.front() == '[' || cleanKey.front() == ';' ||
        section.find(']') != std::string_view::npos)
        return false;
    const std::string ending = NewLineEnding();
    Line entry{std::string(cleanKey) + "=" + std::string(value), ending};

    size_t header = FindSection(section);
    if (header != npos) {
        const size_t line = FindKey(header, cleanKey);
        if (line != npos) {
            // Only the text is swapped; the line keeps its own ending, even an empty one at the
            // end of the file.
            lines_[line].text = std::move(entry.text);
            return true;
        }
        // After the section's last non-blank line, so blank lines stay before the next section.
        size_t last = header;
        // With the lines "[a]", "x=1", blank, "[b]", last becomes 1 and the new key goes in at
        // index 2, before the blank. Comment lines count as non-blank.
        for (size_t i = header + 1; i < lines_.size(); ++i) {
            std::string_view name;
            if (SectionName(lines_[i].text, name))
                break;
            if (!Trim(lines_[i].text).empty())
                last = i;
        }
        // A last line without an ending needs one first, or the new key would run on in the same
        // line.
        if (lines_[last].ending.empty())
            lines_[last].ending = ending;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last + 1), std::move(entry));
        return true;
    }
    if (!lines_.empty() && lines_.back().ending.empty())
        lines_.back().ending = ending;
    lines_.push_back(Line{SectionHeader(section), ending});
    lines_.push_back(std::move(entry));
    return true;
}

bool IniFile::SetInt(std::string_view section, std::string_view key, int32_t value) {
    return SetString(section, key, std::to_string(value));
}

std::string IniFile::Text() const {
    std::string text;
    for (const Line& line : lines_)
        text += line.text + line.ending;
    return text;
}

bool IniFile::Save() const {
    if (unreadable_)
        return false;
    const std::string text = Text();
    return ReplaceFileAtomically(path_, [&text](int fd) { return WriteAll(fd, text.data(), text.size()); });
}

}  // namespace qz::platform
