/*
 * Replaces a file by filling a temporary one in the same folder, syncing it and renaming it over
 * the path.
 */
#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace qz::platform {

bool ReplaceFileAtomically(const std::string& path, const std::function<bool(int fd)>& write) {
    mode_t mode = 0644;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        mode = old.st_mode & 07777;
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode) == 0 && write(fd) && ::fsync(fd) == 0;
    // The close stands first so that the descriptor is released even after a failed write.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    // Until the rename succeeds, the temporary file is this function's to remove.
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

}  // namespace qz::platform
