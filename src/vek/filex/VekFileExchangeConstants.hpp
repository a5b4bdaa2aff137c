#pragma once

// Texts of the file exchange that pages read.
namespace orv::vek::filex::constants {

// Access modes, in the order of access_mode_t.
inline constexpr const char* access_mode_texts[] = {"none", "r", "w", "x", "rw", "rx", "wx", "rwx"};

}  // namespace orv::vek::filex::constants
