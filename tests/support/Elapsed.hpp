#pragma once

#include <chrono>

namespace orv::test {

// Whole milliseconds from `start` until now.
inline std::chrono::milliseconds since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace orv::test
