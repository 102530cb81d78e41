// A connected console over the fake library, with its texts captured.
#pragma once

#include "cli/cli_state.h"
#include "cli/command_runner.h"
#include "cli/command_table.h"
#include "cli/console_out.h"
#include "fake_zorlib.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace qz::cli::testing {

// Members are built in the order of their declaration, so the lock and the text exist before the
// output that writes to them, and the runner comes last because it is given the other three.
class CliFixture : public ::testing::Test {
protected:
    CliFixture()
        : out_([this](std::string_view text) {
              std::lock_guard<std::mutex> hold(textLock_);
              text_.append(text);
          }),
          runner_(state_, lib_, out_) {
        // The connection is set by hand, so a test starts connected without having run `connect`.
        state_.CliConnectState = kConnected;
        state_.CliInterface = 1;
        lib_.connectState = 3;
    }

    // Runs one line as the shell does and returns its texts.
    std::string Run(const std::string& line, CommandOutcome expected) {
        // Drops what earlier calls left behind, so the returned text belongs to this line alone.
        Taken();
        EXPECT_EQ(runner_.Execute(line, LookupCommand(line)), expected) << line;
        return Taken();
    }
    std::string Ok(const std::string& line) { return Run(line, CommandOutcome::Succeeded); }
    std::string Fails(const std::string& line) { return Run(line, CommandOutcome::Failed); }

    std::string Taken() {
        std::lock_guard<std::mutex> hold(textLock_);
        std::string text;
        text.swap(text_);
        return text;
    }

    std::mutex textLock_;
    std::string text_;
    FakeZorlib lib_;
    CliState state_;
    ConsoleOut out_;
    CommandRunner runner_;
};

}  // namespace qz::cli::testing
