// A cross-process lock: `flock` on a per-user lock file. The kernel drops the lock when the
// holding process dies, so a crashed holder never blocks the others.
#pragma once

#include <string>

namespace qz::platform {

class LockFile {
public:
    LockFile() = default;
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Opens (creating it when missing) the lock file for `name`: "$XDG_RUNTIME_DIR/<name>.lock",
    // else "/tmp/<name>-<uid>.lock". A symbolic link in its place is refused.
    bool Open(const std::string& name);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Waits without a time-out until this process holds the lock.
    bool Lock();
    // Takes the lock only when it is free at once.
    bool TryLock();
    void Unlock();

    const std::string& Path() const { return path_; }

    // The path Open uses for `name`.
    static std::string PathFor(const std::string& name);

private:
    int fd_ = -1;
    std::string path_;
};

// Holds a LockFile's lock for one scope.
class LockFileGuard {
public:
    explicit LockFileGuard(LockFile& lock) : lock_(lock), held_(lock.Lock()) {}
    ~LockFileGuard() {
        if (held_)
            lock_.Unlock();
    }
    LockFileGuard(const LockFileGuard&) = delete;
    LockFileGuard& operator=(const LockFileGuard&) = delete;
    bool Held() const { return held_; }

private:
    LockFile& lock_;
    bool held_;
};

}  // namespace qz::platform
