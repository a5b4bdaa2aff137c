/*
 * Parses dotted version text into numbers and compares versions by those numbers.
 */
#include "vek/core/records/PluginVersion.hpp"

#include "framework/BasicException.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace orv::vek::plugin {

PluginVersion::PluginVersion(const std::string& text)
{
    // For "" or "vv" the search finds nothing and returns npos; capping it at the size gives an
    // empty text instead of an out_of_range from substr. Its single empty part then fails the
    // count below.
    const std::string numbers = text.substr(std::min(text.find_first_not_of('v'), text.size()));
    std::vector<std::string> parts;
    boost::split(parts, numbers, boost::is_any_of("."));
    if (parts.size() < 3) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("Failed to split the version number"));
    }
    // std::stoi stops at the first non-digit after the number, so "1.2.3-beta" gets patch 3.
    major = std::stoi(parts[0]);
    minor = std::stoi(parts[1]);
    patch = std::stoi(parts[2]);
    if (parts.size() == 4) {
        build = std::stoi(parts[3]);
        has_build = true;
    }
}

bool operator==(const PluginVersion& left, const PluginVersion& right)
{
    // A version without a fourth part has build 0, which makes it equal to one that spells out the
    // 0.
    return left.major == right.major && left.minor == right.minor && left.patch == right.patch &&
           left.build == right.build;
}

bool operator!=(const PluginVersion& left, const PluginVersion& right)
{
    return !(left == right);
}

}  // namespace orv::vek::plugin
