// Where the lock file lives and how a planted folder or file is refused with its path and cause.
#include "platform/lock_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

namespace qz::platform {
namespace {

// Runs the test with XDG_RUNTIME_DIR and XDG_CACHE_HOME unset, HOME and TMPDIR in a scratch
// folder; restores them.
class LockFileFolderTest : public ::testing::Test {
protected:
    // The variables are saved before anything that can fail, because TearDown runs even after a
    // fatal failure here and restores from these slots.
    void SetUp() override {
        for (size_t i = 0; i < kVariables.size(); ++i)
            Save(kVariables[i], saved_[i]);
        // This must be a writable array: mkdtemp puts the chosen name in place of the X
        // characters.
        char pattern[] = "/tmp/qz-lock-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base_ = pattern;
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CACHE_HOME");
        setenv("HOME", base_.c_str(), 1);
        setenv("TMPDIR", base_.c_str(), 1);
        folder_ = base_ + "/.cache/qz32";
    }
    void TearDown() override {
        for (size_t i = 0; i < kVariables.size(); ++i)
            Restore(kVariables[i], saved_[i]);
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
    // The value is copied because the pointer from getenv may not outlive a later setenv. An empty
    // slot means the variable was unset, which differs from set to an empty text.
    static void Save(const char* name, std::optional<std::string>& slot) {
        if (const char* value = std::getenv(name))
            slot = value;
    }
    // An unset variable is removed again, not set to an empty text, so later tests in the process
    // see the same environment as before.
    static void Restore(const char* name, const std::optional<std::string>& slot) {
        if (slot)
            setenv(name, slot->c_str(), 1);
        else
            unsetenv(name);
    }

    // The same index pairs a name here with its slot in saved_, so both arrays must grow together
    // when a variable is added.
    static constexpr std::array<const char*, 4> kVariables{"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME",
                                                           "TMPDIR"};
    std::array<std::optional<std::string>, 4> saved_;
    std::string base_, folder_;
};

TEST_F(LockFileFolderTest, WithoutARuntimeDirTheLockLivesInAPrivateFolderMadeWithMode0700) {
    LockFile lock;
    ASSERT_TRUE(lock.Open("probe")) << lock.Error();
    EXPECT_EQ(lock.Path(), folder_ + "/probe.lock");
    struct stat st {};
    // lstat doesn't follow links, so a link to a folder would fail the S_ISDIR check below.
    ASSERT_EQ(::lstat(folder_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 also covers the set-user, set-group and sticky bits, so none of those may be
    // set either.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(lock.Error().empty());
}

// Another user can make any name in a shared /tmp first: nothing there stops a run.
TEST_F(LockFileFolderTest, AFolderTakenInTheSharedTmpDoesNotStopARun) {
    const std::string taken = base_ + "/qz-" + std::to_string(getuid());
    ASSERT_EQ(::mkdir(taken.c_str(), 0777), 0);
    // mkdir applies the umask to its mode, so only the chmod makes the folder really open to
    // everyone.
    ASSERT_EQ(::chmod(taken.c_str(), 0777), 0);
    LockFile lock;
    ASSERT_TRUE(lock.Open("probe")) << lock.Error();
    EXPECT_EQ(lock.Path(), folder_ + "/probe.lock");
    // PathFor reads the environment at each call, and XDG_CACHE_HOME takes precedence over .cache
    // in HOME.
    setenv("XDG_CACHE_HOME", (base_ + "/cache").c_str(), 1);
    EXPECT_EQ(LockFile::PathFor("probe"), base_ + "/cache/qz32/probe.lock");
}

TEST_F(LockFileFolderTest, APlantedFolderOrFileIsRefusedNamingThePathAndTheCause) {
    // Each plant step runs only in the loop below, while the expected messages are built here from
    // folder_, which SetUp has already set.
    const struct {
        const char* what;
        std::function<void()> plant;
        std::string error;
    } cases[] = {
        {"folder open to others",
         [&] {
             ::mkdir((base_ + "/.cache").c_str(), 0700);
             ::mkdir(folder_.c_str(), 0700);
             ::chmod(folder_.c_str(), 0777);
         },
         "the lock folder " + folder_ + " is open to other users (its mode is not 0700)"},
        {"symbolic link as the folder",
         [&] {
             ::mkdir((base_ + "/.cache").c_str(), 0700);
             ::symlink(base_.c_str(), folder_.c_str());
         },
         "the lock folder " + folder_ + " is not a folder"},
        {"file as the folder",
         [&] {
             ::mkdir((base_ + "/.cache").c_str(), 0700);
             ::close(::creat(folder_.c_str(), 0600));
         },
         "the lock folder " + folder_ + " is not a folder"},
        {"symbolic link as the lock file",
         [&] {
             ::mkdir((base_ + "/.cache").c_str(), 0700);
             ::mkdir(folder_.c_str(), 0700);
             ::symlink((base_ + "/target").c_str(), (folder_ + "/probe.lock").c_str());
         },
         "cannot use the lock file " + folder_ + "/probe.lock: Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        // remove_all deletes a link itself and not its target, which matters after the case that
        // links the folder to base_. The .cache folder stays, so the mkdir for it in later cases
        // just fails with no effect.
        std::filesystem::remove_all(folder_, ignored);
        c.plant();
        LockFile lock;
        EXPECT_FALSE(lock.Open("probe"));
        EXPECT_EQ(lock.Error(), c.error);
        EXPECT_FALSE(lock.IsOpen());
    }
    // The link in the last case points to a name that doesn't exist, so an open that followed it
    // with permission to create would have made this file.
    EXPECT_FALSE(std::filesystem::exists(base_ + "/target")) << "nothing is made through a link";
}

TEST_F(LockFileFolderTest, TheRuntimeDirIsUsedAsItIs) {
    setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
    LockFile lock;
    ASSERT_TRUE(lock.Open("probe")) << lock.Error();
    // No qz32 folder is added here, unlike under the cache folder: the lock file lies directly in
    // the runtime folder.
    EXPECT_EQ(lock.Path(), base_ + "/probe.lock");
}

}  // namespace
}  // namespace qz::platform
