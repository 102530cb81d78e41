/*
 * Writes a whole buffer to a descriptor, calling write until the last byte is taken.
 */
#include "platform/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace qz::platform {

bool WriteAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return counts as failure, or the loop could spin.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace qz::platform
