/*
 * Looks up the first record of a tag and returns its bytes as text or as a small version number.
 */
#include "beid/datamodel/DataParser.hpp"

#include "beid/BeidException.hpp"

namespace beid::datamodel {

std::string DataParser::parseUtf8Data(std::uint32_t tag, const TlvList& list)
{
    const auto record = list.find(tag);
    if (!record) {
        FRAMEWORK_THROW(BeidException("Tag not found"));
    }
    return std::string(record->value.begin(), record->value.end());
}

unsigned DataParser::parseVersion(const TlvList& list)
{
    const auto record = list.find(0);
    if (!record) {
        return 0;
    }
    const auto& value = record->value;
    if (value.size() == 1) {
        return value[0];
    }
    if (value.size() == 2) {
        // The bytes 02 01 give 2 + 256 * 1 = 258; the unsigned factor keeps the sum unsigned.
        return value[0] + 256u * value[1];
    }
    return 0;
}

}  // namespace beid::datamodel
