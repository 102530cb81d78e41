// Small helpers over file descriptors, safe to call from a signal handler.
#pragma once

#include <cstddef>

namespace qz::platform {

// Writes all `size` bytes, resuming after partial writes and interruptions; false on an error.
bool WriteAll(int fd, const void* data, size_t size);

}  // namespace qz::platform
