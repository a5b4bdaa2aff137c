#pragma once

#include "vek/plugin/filex/data/VekFileExchangeSerializer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv::vek::plugin::filex {

// The page of a listing: from entry start - 1 (start 0 counts as 1), at most size entries, in
// unsigned 32-bit arithmetic, so a negative start or size reads as a large one. A first entry
// past the end, or size 0, gives none.
template <typename Entry>
std::vector<Entry> apply_paging(const std::vector<Entry>& listing, const FileExchangePaging& paging)
{
    const auto start = static_cast<std::uint32_t>(paging.start);
    const auto size = static_cast<std::uint32_t>(paging.size);
    const std::uint64_t first = start == 0 ? 0 : start - 1;
    if (first >= listing.size() || size == 0) {
        return {};
    }
    const std::uint64_t end = std::min<std::uint64_t>(listing.size(), first + size);
    return std::vector<Entry>(listing.begin() + static_cast<std::ptrdiff_t>(first),
                              listing.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace orv::vek::plugin::filex
