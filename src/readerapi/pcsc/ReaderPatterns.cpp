#include "readerapi/pcsc/ReaderPatterns.hpp"

#include <regex>

namespace readerapi::pcsc {

// The patterns are built once and only read afterwards, so threads may share them.
bool isIdentivReader(const std::string& readerName)
{
    static const std::regex identiv(".*identiv.*", std::regex::ECMAScript | std::regex::icase);
    return std::regex_match(readerName, identiv);
}

bool isPseudoApduReader(const std::string& readerName)
{
    static const std::regex vasco(".*VASCO DIGIPASS.*", std::regex::ECMAScript | std::regex::icase);
    static const std::regex gemalto(".*Gemalto ING Shield Pro.*", std::regex::ECMAScript | std::regex::icase);
    return std::regex_match(readerName, vasco) || std::regex_match(readerName, gemalto);
}

}  // namespace readerapi::pcsc
