/*
 * Splits URL text into scheme, host, port and request target, and resolves redirect references
 * against an earlier URL. Both ways end in parse, so a resolved URL meets the same checks as one
 * given directly. The host is kept without IPv6 brackets, which are put back wherever it is
 * written next to a port.
 */
#include "vek/server/Url.hpp"

#include "framework/BasicException.hpp"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cctype>
#include <vector>

namespace orv::vek::server {
namespace {

[[noreturn]] void invalid_url()
{
    // The URL is not attached: it may carry credentials in its user part.
    FRAMEWORK_THROW(framework::InvalidArgumentException("Failed to parse the URL"));
}

std::uint16_t default_port(const std::string& scheme)
{
    if (scheme == "http") {
        return 80;
    }
    if (scheme == "https") {
        return 443;
    }
    // Zero stands for a scheme without a known default; parse accepts such a URL.
    return 0;
}

bool is_scheme_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

std::string without_fragment(const std::string& text)
{
    // Without a "#", find returns npos and substr keeps the whole text.
    return text.substr(0, text.find('#'));
}

// Removes "." and ".." segments of a path that begins with "/" (RFC 3986, 5.2.4).
std::string remove_dot_segments(const std::string& path)
{
    // A stack of kept segments: "/a/b/../c" pushes a and b, pops b, pushes c and gives "/a/c".
    std::vector<std::string> segments;
    std::size_t start = 1;
    for (;;) {
        const auto end = path.find('/', start);
        const std::string segment = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const bool last = end == std::string::npos;
        if (segment == "..") {
            // A ".." above the root is dropped, so "/../a" gives "/a".
            if (!segments.empty()) {
                segments.pop_back();
            }
            if (last) {
                // The empty last segment keeps the closing slash: "/a/b/.." becomes "/a/", not
                // "/a".
                segments.emplace_back();
            }
        } else if (segment == ".") {
            if (last) {
                segments.emplace_back();
            }
        } else {
            segments.push_back(segment);
        }
        if (last) {
            break;
        }
        start = end + 1;
    }
    std::string result;
    for (const auto& segment : segments) {
        result += "/" + segment;
    }
    return result.empty() ? "/" : result;
}

bool has_scheme(const std::string& text)
{
    const auto schemeEnd = text.find("://");
    return schemeEnd != std::string::npos && schemeEnd > 0 && std::isalpha(static_cast<unsigned char>(text[0])) &&
           std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(schemeEnd), is_scheme_char);
}

}  // namespace

Url Url::parse(const std::string& text)
{
    // The cast matters where char is signed: bytes above 0x7f would be negative there and count as
    // control characters.
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; })) {
        invalid_url();
    }
    if (!has_scheme(text)) {
        invalid_url();
    }
    const auto schemeEnd = text.find("://");
    Url url;
    url.scheme = text.substr(0, schemeEnd);
    std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

    const auto authorityStart = schemeEnd + 3;
    // The authority ends at the first of these characters, so an "@" or ":" in the path or query
    // is not taken for user or port.
    const auto authorityEnd = text.find_first_of("/?#", authorityStart);
    std::string authority = text.substr(authorityStart, authorityEnd - authorityStart);
    // The last "@" ends the user part, so one inside a password does not cut the host short.
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        authority.erase(0, at + 1);
    }

    std::string portText;
    // An IPv6 literal holds colons itself, so its port is looked for only after the closing
    // bracket.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) {
            invalid_url();
        }
        url.host = authority.substr(1, close - 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                invalid_url();
            }
            portText = rest.substr(1);
        }
        boost::system::error_code ec;
        boost::asio::ip::make_address_v6(url.host, ec);
        if (ec) {
            invalid_url();
        }
    } else {
        // The first colon splits host and port; with "h:80:90" the port text "80:90" then fails
        // the digit check.
        const auto colon = authority.find(':');
        url.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            portText = authority.substr(colon + 1);
        }
    }
    if (url.host.empty()) {
        invalid_url();
    }

    url.port = default_port(url.scheme);
    if (!portText.empty()) {
        // Five digits at most keep stoul from overflowing; 99999 passes here and fails the range
        // check below.
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](unsigned char c) { return std::isdigit(c); })) {
            invalid_url();
        }
        const unsigned long port = std::stoul(portText);
        if (port == 0 || port > 65535) {
            invalid_url();
        }
        url.port = static_cast<std::uint16_t>(port);
    }

    url.target = authorityEnd == std::string::npos ? std::string() : without_fragment(text.substr(authorityEnd));
    if (url.target.empty() || url.target.front() != '/') {
        url.target.insert(0, "/");
    }
    return url;
}

Url Url::resolve(const std::string& reference) const
{
    if (has_scheme(reference)) {
        return parse(reference);
    }
    // A reference such as "//h/x" names a new host and takes over only the scheme.
    if (reference.rfind("//", 0) == 0) {
        return parse(scheme + ":" + reference);
    }
    std::string target = without_fragment(reference);
    // An empty or fragment-only reference means this same URL, query included.
    if (target.empty()) {
        return *this;
    }
    // The old query never carries over: from "/a/b?x=1", "?y=2" leads to "/a/b?y=2" and "c" to
    // "/a/c".
    const std::string path = this->target.substr(0, this->target.find('?'));
    if (target.front() == '?') {
        target = path + target;
    } else {
        if (target.front() != '/') {
            // A relative path replaces the last segment of this URL's path.
            target = path.substr(0, path.rfind('/') + 1) + target;
        }
        // Only the path is normalised; dots and slashes in the query stay as they are.
        const auto query = target.find('?');
        target = remove_dot_segments(target.substr(0, query)) + (query == std::string::npos ? "" : target.substr(query));
    }
    // The result goes through the same checks as any URL.
    const std::string authority = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    // The port is written out so that one other than the default survives a relative redirect.
    return parse(scheme + "://" + authority + ":" + std::to_string(port) + target);
}

std::string Url::hostHeader() const
{
    std::string value = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port != default_port(scheme)) {
        value += ":" + std::to_string(port);
    }
    return value;
}

bool Url::isIpAddress() const
{
    boost::system::error_code ec;
    // This overload reports a host name through ec instead of throwing; the stored host has no
    // brackets, so both address families parse.
    boost::asio::ip::make_address(host, ec);
    return !ec;
}

}  // namespace orv::vek::server
