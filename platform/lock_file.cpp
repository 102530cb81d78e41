#include "platform/lock_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qz::platform {

LockFile::~LockFile() {
    Close();
}

namespace {

const char* RuntimeDir() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    return dir != nullptr && dir[0] == '/' ? dir : nullptr;
}

// Makes `folder` when missing; empty when it is a real folder of this user with mode 0700,
// otherwise why it is not.
std::string CheckPrivateFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot make the lock folder " + folder + ": " + std::strerror(errno);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return "cannot use the lock folder " + folder + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return "the lock folder " + folder + " is not a folder";
    if (st.st_uid != getuid())
        return "the lock folder " + folder + " belongs to another user";
    if ((st.st_mode & 07777) != 0700)
        return "the lock folder " + folder + " is open to other users (its mode is not 0700)";
    return {};
}

}  // namespace

std::string LockFile::LockFolder() {
    if (const char* runtimeDir = RuntimeDir())
        return runtimeDir;
    return CacheFolder() + "/qz32";
}

// Under the user's home, where no other user can make the folder first (a fixed name in a
// shared /tmp can be taken by anyone, and then every run would stop).
std::string LockFile::CacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/')
        return cache;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* entry = ::getpwuid(getuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    return std::string(home != nullptr && home[0] == '/' ? home : "") + "/.cache";
}

std::string LockFile::PathFor(const std::string& name) {
    return LockFolder() + "/" + name + ".lock";
}

bool LockFile::Fail(const std::string& reason) {
    Close();
    error_ = reason;
    return false;
}

bool LockFile::Open(const std::string& name) {
    Close();
    error_.clear();
    path_ = PathFor(name);
    if (RuntimeDir() == nullptr) {
        ::mkdir(CacheFolder().c_str(), 0700);  // a missing parent; the folder's check says the rest
        const std::string problem = CheckPrivateFolder(LockFolder());
        if (!problem.empty())
            return Fail(problem);
    }
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd_ < 0)
        return Fail("cannot use the lock file " + path_ + ": " + std::strerror(errno));
    // A lock another user owns is not ours to use.
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return Fail("cannot use the lock file " + path_ + ": not a regular file");
    if (st.st_uid != getuid())
        return Fail("cannot use the lock file " + path_ + ": it belongs to another user");
    return true;
}

bool LockFile::StillAtPath() const {
    struct stat open {};
    struct stat named {};
    return fd_ >= 0 && fstat(fd_, &open) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void LockFile::RemoveAndClose() {
    if (StillAtPath())
        ::unlink(path_.c_str());
    Close();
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
