// Where the lock file lives and how a planted folder or file is refused with its path and cause.
#include "platform/lock_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

namespace qz::platform {
namespace {

// Runs the test with XDG_RUNTIME_DIR unset and TMPDIR in a scratch folder; restores both.
class LockFileFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Save("XDG_RUNTIME_DIR", runtimeDir_);
        Save("TMPDIR", tmpDir_);
        char pattern[] = "/tmp/qz-lock-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base_ = pattern;
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", base_.c_str(), 1);
        folder_ = base_ + "/qz-" + std::to_string(getuid());
    }
    void TearDown() override {
        Restore("XDG_RUNTIME_DIR", runtimeDir_);
        Restore("TMPDIR", tmpDir_);
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
    static void Save(const char* name, std::optional<std::string>& slot) {
        if (const char* value = std::getenv(name))
            slot = value;
    }
    static void Restore(const char* name, const std::optional<std::string>& slot) {
        if (slot)
            setenv(name, slot->c_str(), 1);
        else
            unsetenv(name);
    }

    std::optional<std::string> runtimeDir_, tmpDir_;
    std::string base_, folder_;
};

TEST_F(LockFileFolderTest, WithoutARuntimeDirTheLockLivesInAPrivateFolderMadeWithMode0700) {
    LockFile lock;
    ASSERT_TRUE(lock.Open("probe")) << lock.Error();
    EXPECT_EQ(lock.Path(), folder_ + "/probe.lock");
    struct stat st {};
    ASSERT_EQ(::lstat(folder_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(lock.Error().empty());
}

TEST_F(LockFileFolderTest, APlantedFolderOrFileIsRefusedNamingThePathAndTheCause) {
    const struct {
        const char* what;
        std::function<void()> plant;
        std::string error;
    } cases[] = {
        {"folder open to others",
         [&] {
             ::mkdir(folder_.c_str(), 0700);
             ::chmod(folder_.c_str(), 0777);
         },
         "the lock folder " + folder_ + " is open to other users (its mode is not 0700)"},
        {"symbolic link as the folder", [&] { ::symlink(base_.c_str(), folder_.c_str()); },
         "the lock folder " + folder_ + " is not a folder"},
        {"file as the folder", [&] { ::close(::creat(folder_.c_str(), 0600)); },
         "the lock folder " + folder_ + " is not a folder"},
        {"symbolic link as the lock file",
         [&] {
             ::mkdir(folder_.c_str(), 0700);
             ::symlink((base_ + "/target").c_str(), (folder_ + "/probe.lock").c_str());
         },
         "cannot use the lock file " + folder_ + "/probe.lock: Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        c.plant();
        LockFile lock;
        EXPECT_FALSE(lock.Open("probe"));
        EXPECT_EQ(lock.Error(), c.error);
        EXPECT_FALSE(lock.IsOpen());
    }
    EXPECT_FALSE(std::filesystem::exists(base_ + "/target")) << "nothing is made through a link";
}

TEST_F(LockFileFolderTest, TheRuntimeDirIsUsedAsItIs) {
    setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
    LockFile lock;
    ASSERT_TRUE(lock.Open("probe")) << lock.Error();
    EXPECT_EQ(lock.Path(), base_ + "/probe.lock");
}

}  // namespace
}  // namespace qz::platform
