// Reading an input file whole: only a regular file is read, and only up to a size limit, so
// that a fifo, a device or a directory named where a file belongs is refused at once instead
// of blocking the game or filling its memory.
#pragma once

#include <cstddef>
#include <string>

namespace eng {

/// Bytes of a JSON document the game reads from a file: a scene, a build list, an assets
/// file, a scenario, a settings file or a simulated host's answers.
inline constexpr size_t kMaxJsonFileBytes = size_t{16} << 20;
/// Bytes of a CA bundle (the system's whole bundle is about 200 KB).
inline constexpr size_t kMaxCaBundleBytes = size_t{4} << 20;

/// Reads the regular file at `path` (a link to one is followed) into `out`. Returns empty on
/// success, else what was wrong, to follow the file's name: "cannot be read (No such file or
/// directory)", "is a fifo, not a regular file", "is 20971520 bytes, more than the 16777216
/// that are read". Never waits on a writer: a fifo is opened without blocking and refused.
/// `out` is left as it was on error.
std::string readRegularFile(const std::string& path, size_t maxBytes, std::string& out);

}  // namespace eng
