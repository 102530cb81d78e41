#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qz::platform {

LockFile::~LockFile() {
    Close();
}

std::string LockFile::PathFor(const std::string& name) {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir != nullptr && runtimeDir[0] == '/') {
        return std::string(runtimeDir) + "/" + name + ".lock";
    }
    return "/tmp/" + name + "-" + std::to_string(static_cast<unsigned long>(getuid())) + ".lock";
}

bool LockFile::Open(const std::string& name) {
    Close();
    path_ = PathFor(name);
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return false;
    // In a shared /tmp another user could have made the file first; a lock they own is not ours to use.
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        Close();
        return false;
    }
    return true;
}

void LockFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);  // also releases a lock still held
        fd_ = -1;
    }
}

bool LockFile::Lock() {
    if (fd_ < 0)
        return false;
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool LockFile::TryLock() {
    if (fd_ < 0)
        return false;
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

void LockFile::Unlock() {
    if (fd_ >= 0)
        flock(fd_, LOCK_UN);
}

}  // namespace qz::platform
