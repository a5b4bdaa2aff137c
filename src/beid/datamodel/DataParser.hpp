#pragma once

#include "beid/tlv/TlvList.hpp"

#include <cstdint>
#include <string>

namespace beid::datamodel {

// Values of the records' tags as the card stores them: no trimming or conversion.
class DataParser {
public:
    // The value of the first record of the tag as text; none raises BeidException "Tag not found".
    static std::string parseUtf8Data(std::uint32_t tag, const TlvList& list);
    // The file structure version in tag 0: one byte, or two bytes low byte first; otherwise 0.
    static unsigned parseVersion(const TlvList& list);
};

}  // namespace beid::datamodel
