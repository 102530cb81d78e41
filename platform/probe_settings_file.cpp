/*
 * Reads the probe settings file whole and looks up values in its text. ReadProbeSettings opens,
 * checks and reads the file, giving its full text or a problem message, and leaves both empty when
 * no file exists; the ReadProbeSettingsFile overloads pass on the text alone. ProbeSettingsValue
 * parses that text afresh on each lookup, so no state is kept.
 */
#include "platform/probe_settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/program_folder.h"

namespace qz::platform {

namespace {

// The carriage return is included so that lines ending in CR LF yield clean values.
constexpr const char* kBlanks = " \t\r";

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::optional<std::string> ProbeSettingsValue(const std::string& text, std::string_view key) {
    std::istringstream lines(text);
    std::string line;
    std::optional<std::string> found;
    while (std::getline(lines, line)) {
        // The first '=' splits the line, so "Key = a=b" gives the value "a=b".
        const auto eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        // "Key=" sets an empty string, which callers can tell from an absent key.
        if (Trimmed(line.substr(0, eq)) == key)
            found = Trimmed(line.substr(eq + 1));
    }
    return found;
}

std::string ReadProbeSettingsFile() {
    return ReadProbeSettingsFile(ProgramFolder());
}

std::string ReadProbeSettingsFile(const std::string& folder) {
    return ReadProbeSettings(folder).text;
}

ProbeSettingsRead ReadProbeSettings(const std::string& folder) {
    ProbeSettingsRead read;
    if (folder.empty())
        return read;
    const std::string path = folder + "/" + kProbeSettingsFileName;
    // Non-blocking, so a FIFO in the file's place cannot stall the start; only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing file or folder is a normal case and leaves no problem text.
        if (errno != ENOENT && errno != ENOTDIR)
            read.problem = path + " cannot be opened (" + std::strerror(errno) + "); it is not read.";
        return read;
    }
    struct stat st {};
    // The check uses the open descriptor, so the file checked is the file read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        read.problem = path + " is not a regular file; it is not read.";
        return read;
    }
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            read.problem = path + " cannot be read (" + std::strerror(errno) + "); it is not read.";
            break;
        }
        // Tested before the append: exactly 65536 bytes pass, one more is refused.
        if (bytes.size() + static_cast<size_t>(n) > kMaxProbeSettingsBytes) {
            read.problem = path + " is larger than " + std::to_string(kMaxProbeSettingsBytes / 1024) +
                           " KB; it is not read.";
            break;
        }
        if (n == 0) {
            // The text is set only at end of file, so a failed read never hands out a partial one.
            read.text = std::move(bytes);
            break;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return read;
}

}  // namespace qz::platform
