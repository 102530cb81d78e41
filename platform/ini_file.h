// An INI file with the semantics of the Windows private-profile functions: section and key names
// ignore case, the first matching section and key win, a missing key gives the caller's default,
// integers come from the value's leading digits, and a write keeps every other line as it was.
// The whole file is held in memory; Save replaces it by write-then-rename, so a reader never sees
// half a file and a crash during a save leaves the old file whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz::platform {

// Files larger than this are not read (and so never overwritten by Save).
inline constexpr size_t kMaxIniFileBytes = 1u << 20;

class IniFile {
public:
    // Reads the file at `path` when it exists.
    explicit IniFile(std::string path);

    const std::string& Path() const { return path_; }
    // The file existed when it was read.
    bool Existed() const { return existed_; }
    // The file existed but could not be read (an I/O error, or larger than kMaxIniFileBytes).
    bool Unreadable() const { return unreadable_; }

    // The value of `key` in `section`, blanks around it removed, cut to `maxChars` characters;
    // `fallback` when the section or key is absent. A present key with an empty value gives "".
    std::string GetString(std::string_view section, std::string_view key, std::string_view fallback,
                          size_t maxChars = 1023) const;
    // The value read as a signed decimal number from its leading blanks, sign and digits, wrapping
    // to 32 bits ("-2147483648" and "2147483648" both give INT32_MIN); `fallback` when the key is
    // absent or its value empty, 0 when the value starts with no digit.
    int32_t GetInt(std::string_view section, std::string_view key, int32_t fallback) const;

    // Sets `key` in `section`: replaces the key's first line, else adds the key after the
    // section's last entry, else adds the section at the end. Refused (false) when a name or the
    // value holds a line break, a key holds '=' or starts with '[' or ';', or a section holds ']',
    // since the file would then read back differently.
    bool SetString(std::string_view section, std::string_view key, std::string_view value);
    bool SetInt(std::string_view section, std::string_view key, int32_t value);

    // Writes the lines to a temporary file beside `path` and renames it over `path` (a symbolic
    // link there is replaced, not followed); an existing file's permission bits are kept. Refused
    // when the file was unreadable, so that nothing in it is lost.
    bool Save() const;

    // The file's text as Save writes it.
    std::string Text() const;

private:
    struct Line {
        std::string text;
        std::string ending;  // "\n", "\r\n" or "" for a last line without one
    };
    struct Entry {
        size_t line;
        std::string_view value;
    };

    // Index of the first line of the section's header, or npos.
    size_t FindSection(std::string_view section) const;
    // The key's line inside the section starting at `header`, or npos.
    size_t FindKey(size_t header, std::string_view key) const;
    bool FindEntry(std::string_view section, std::string_view key, Entry& entry) const;
    std::string NewLineEnding() const;

    std::string path_;
    std::vector<Line> lines_;
    bool existed_ = false;
    bool unreadable_ = false;
};

}  // namespace qz::platform
