/*
 * Keeps a file's bytes, parses them once at construction, and answers lookups by tag from the
 * resulting list.
 */
#include "beid/datamodel/TlvRecord.hpp"

#include "beid/BeidException.hpp"
#include "beid/datamodel/DataParser.hpp"

#include <utility>

namespace beid::datamodel {

TlvRecord::TlvRecord(framework::memory::ByteBuffer bytes) : bytes_(std::move(bytes))
{
    list_.parseTlvBuffer(bytes_);
}

unsigned TlvRecord::getVersion() const
{
    return DataParser::parseVersion(list_);
}

bool TlvRecord::has(std::uint32_t tag) const
{
    return list_.find(tag).has_value();
}

std::string TlvRecord::text(std::uint32_t tag, const char* absentMessage) const
{
    // Tested first so that the caller's message is raised, not the parser's general "Tag not
    // found".
    if (!has(tag)) {
        FRAMEWORK_THROW(BeidException(absentMessage));
    }
    return DataParser::parseUtf8Data(tag, list_);
}

framework::memory::ByteBuffer TlvRecord::bytes(std::uint32_t tag, const char* absentMessage) const
{
    auto record = list_.find(tag);
    if (!record) {
        FRAMEWORK_THROW(BeidException(absentMessage));
    }
    // The optional is local to this call, so moving its value out saves a copy and leaves list_
    // intact.
    return std::move(record->value);
}

}  // namespace beid::datamodel
