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

    // Opens (creating it when missing) the lock file "<name>.lock" in LockFolder(). A symbolic
    // link in its place, a file of another user, or a lock folder that is not ours alone is
    // refused; Error() then says which path and why.
    bool Open(const std::string& name);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Waits without a time-out until this process holds the lock.
    bool Lock();
    // Takes the lock only when it is free at once.
    bool TryLock();
    void Unlock();

    // True while Path() still names the open file: it was not removed (and made anew) since.
    bool StillAtPath() const;
    // With the lock held: removes the file, so that lock files do not pile up, then closes. A
    // process that opened it meanwhile finds it gone with StillAtPath and opens it anew.
    void RemoveAndClose();

    const std::string& Path() const { return path_; }
    // Why the last Open failed ("cannot use the lock file <path>: <reason>"); empty after success.
    const std::string& Error() const { return error_; }

    // "$XDG_RUNTIME_DIR" when set; otherwise a folder of this user alone, "<cache>/qz32" (cache:
    // $XDG_CACHE_HOME when absolute, else "<home>/.cache", home from $HOME or the user database),
    // which Open makes with mode 0700. Nothing in a shared /tmp: another user could make the
    // folder, or plant the file, first.
    static std::string LockFolder();
    // The path Open uses for `name`.
    static std::string PathFor(const std::string& name);

private:
    static std::string CacheFolder();
    bool Fail(const std::string& reason);

    int fd_ = -1;
    std::string path_;
    std::string error_;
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
