// The folder of the running executable: settings, logs and crash reports live beside the program.
#pragma once

#include <string>

namespace qz::platform {

// The executable's folder without a trailing slash; empty when /proc/self/exe cannot be read.
std::string ProgramFolder();

}  // namespace qz::platform
