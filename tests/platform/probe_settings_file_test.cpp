// QZDap.conf is read as the other settings files are: a regular file of a small size only, and
// what is not read is said with the file's name, never waited on.
#include "platform/probe_settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "../support/temp_dir.h"

namespace {

using qz::platform::kMaxProbeSettingsBytes;
using qz::platform::kProbeSettingsFileName;
using qz::platform::ReadProbeSettings;
using qz::test_support::TempDir;

// One way to fill the settings folder and what the read must then give. A null text stands for the
// largest allowed file, of which only the length is compared.
struct SettingsCase {
    const char* name;
    std::function<void(const TempDir&)> make;
    const char* text;     // what is read
    const char* problem;  // a part of the message; empty when there is none
};

// A missing file is no problem: it gives empty text and an empty message. The FIFO has no writer,
// so a plain blocking open would hang the test instead of failing it.
TEST(ProbeSettingsFile, OnlyASmallRegularFileIsReadAndAnythingElseIsNamed) {
    const std::string line = "VendorId=0x1234\n";
    const SettingsCase cases[] = {
        {"a small file", [&](const TempDir& d) { d.Write(kProbeSettingsFileName, line); },
         "VendorId=0x1234\n", ""},
        {"no file", [](const TempDir&) {}, "", ""},
        {"a file of the largest size",
         [](const TempDir& d) { d.Write(kProbeSettingsFileName, std::string(kMaxProbeSettingsBytes, '#')); },
         nullptr, ""},
        {"a file one byte over the size",
         [](const TempDir& d) {
             // One byte over the limit gives no text at all, not the first 64 KB, so settings cut
             // in the middle are never used.
             d.Write(kProbeSettingsFileName, std::string(kMaxProbeSettingsBytes + 1, '#'));
         },
         "", "is larger than 64 KB"},
        {"a FIFO",
         [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / kProbeSettingsFileName).c_str(), 0600), 0); }, "",
         "is not a regular file"},
        {"a link to /dev/zero",
         [](const TempDir& d) { std::filesystem::create_symlink("/dev/zero", d / kProbeSettingsFileName); },
         "", "is not a regular file"},
        {"a folder", [](const TempDir& d) { std::filesystem::create_directory(d / kProbeSettingsFileName); },
         "", "is not a regular file"},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case is needed because the cases all make their entry under the
        // same name.
        TempDir dir;
        c.make(dir);
        const auto read = ReadProbeSettings(dir.Path().string());
        if (c.text != nullptr) {
            EXPECT_EQ(read.text, c.text);
        } else {
            EXPECT_EQ(read.text.size(), kMaxProbeSettingsBytes);
        }
        if (*c.problem == '\0') {
            EXPECT_EQ(read.problem, "");
        } else {
            // The message must hold the full path as well as the cause, so that a user can tell
            // which file was meant.
            EXPECT_NE(read.problem.find(dir / kProbeSettingsFileName), std::string::npos) << read.problem;
            EXPECT_NE(read.problem.find(c.problem), std::string::npos) << read.problem;
        }
    }
}

}  // namespace
