/*
 * Cuts the raw filter value of a read route into the words that the plug-in compares with its
 * table.
 */
#include "vek/plugin/card/beid/BelgiumEidCardUtils.hpp"

#include "vek/rest/QueryReader.hpp"

namespace orv::vek::card::beid {

std::vector<std::string> BelgiumEidCardUtils::extractFilterFromQueryParameters(const web::uri& uri)
{
    const auto value = rest::readSingleQueryParameter(uri, "filter", rest::QueryDecoding::none);
    std::vector<std::string> words;
    if (!value) {
        return words;
    }
    std::string::size_type begin = 0;
    for (;;) {
        // For "rn," the second round starts at 3, the text's length, where substr is still valid
        // and yields the last, empty word.
        const auto comma = value->find(',', begin);
        words.push_back(value->substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
        if (comma == std::string::npos) {
            return words;
        }
        begin = comma + 1;
    }
}

}  // namespace orv::vek::card::beid
