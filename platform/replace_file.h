// Writing a file so that an existing one is never damaged: the content goes to a temporary file
// beside it, which replaces the name only after a complete write.
#pragma once

#include <functional>
#include <string>

namespace qz::platform {

// `write` fills the open descriptor and returns false on an error. The new file keeps the mode of
// the file it replaces (0644 for a new one); a symlink at the path is replaced, not written
// through. False, with the path untouched, when anything fails.
bool ReplaceFileAtomically(const std::string& path, const std::function<bool(int fd)>& write);

}  // namespace qz::platform
