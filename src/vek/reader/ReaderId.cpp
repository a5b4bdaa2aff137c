#include "vek/reader/ReaderId.hpp"

#include "readerapi/core/CardReaderFactory.hpp"

#include <cstdint>
#include <cstdio>

namespace orv::vek::reader {

std::string make_reader_id(const std::string& readerName)
{
    std::uint32_t hash = 0x811c9dc5u;
    for (const char c : readerName) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x01000193u;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016x", static_cast<unsigned>(hash));
    return text;
}

std::optional<std::string> find_reader_name(const std::string& readerId)
{
    for (const std::string& name : readerapi::CardReaderFactory::listCardReaders()) {
        if (make_reader_id(name) == readerId) {
            return name;
        }
    }
    return std::nullopt;
}

}  // namespace orv::vek::reader
