#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace beid {

// The tag-length-value records of an eID card file, in file order. A tag is one byte; a
// length is the sum of its bytes up to the first one below FF (so 300 is FF 2D); tag 0 with
// length 0 ends the list.
class TlvList {
public:
    struct Record {
        std::uint32_t tag;
        framework::memory::ByteBuffer value;
    };

    // Appends the records of the bytes; a value past their end raises TlvInvalidTlvLength.
    void parseTlvBuffer(const framework::memory::ByteBuffer& bytes);
    // The first record of the tag.
    std::optional<Record> find(std::uint32_t tag) const;

    const std::vector<Record>& records() const { return records_; }

private:
    std::vector<Record> records_;
};

}  // namespace beid
