#pragma once

#include "beid/tlv/TlvList.hpp"

#include "framework/memory/ByteBuffer.hpp"

#include <cstdint>
#include <string>

namespace beid::datamodel {

// A card file kept as its bytes and their records: the common part of the identity and
// address records.
class TlvRecord {
public:
    // Raises TlvInvalidTlvLength for malformed bytes.
    explicit TlvRecord(framework::memory::ByteBuffer bytes);

    const framework::memory::ByteBuffer& getRawData() const { return bytes_; }
    const TlvList& getTlvList() const { return list_; }
    unsigned getVersion() const;

protected:
    bool has(std::uint32_t tag) const;
    // The tag's value; absent raises BeidException with the message given.
    std::string text(std::uint32_t tag, const char* absentMessage) const;
    framework::memory::ByteBuffer bytes(std::uint32_t tag, const char* absentMessage) const;

private:
    framework::memory::ByteBuffer bytes_;
    TlvList list_;
};

}  // namespace beid::datamodel
