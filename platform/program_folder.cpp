/*
 * Finds the executable's folder by resolving the /proc/self/exe link and cutting the path at its
 * last slash.
 */
#include "platform/program_folder.h"

#include <limits.h>
#include <unistd.h>

namespace qz::platform {

std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return {};
    // readlink adds no terminating null, so the length comes from n.
    const std::string exe(path, static_cast<size_t>(n));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace qz::platform
