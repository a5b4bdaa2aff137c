/*
 * Checks names and paths that come from outside and joins them beneath a root. is_plain_name and
 * is_confined_relative_path judge the text alone and never touch the disk. resolve_below refuses
 * bad text first, then joins the parts, and last asks is_below, which resolves links on the disk
 * as they stand at that moment.
 */
#include "framework/filesystem/ConfinedPath.hpp"

#include <algorithm>
#include <cctype>

namespace framework::filesystem {

bool is_plain_name(const std::string& name)
{
    // The length 4 is needed: without it the string would end before the NUL, and a NUL in a name
    // would go unnoticed.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

bool is_confined_relative_path(const std::string& path)
{
    if (path.empty() || path.front() == '/' || path.front() == '\\' || path.find('\0') != std::string::npos) {
        return false;
    }
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const auto end = path.find_first_of("/\\", start);
        // Compares a whole element, so "a/../b" is refused while "a/..b" passes.
        if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) {
            return false;
        }
        if (end == std::string::npos) {
            return true;
        }
        start = end + 1;
    }
}

namespace {

bool starts_with_drive(const std::string& text)
{
    return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

}  // namespace

std::optional<std::filesystem::path> resolve_below(const std::filesystem::path& root,
                                                   const std::vector<std::string>& texts)
{
    std::filesystem::path result = root;
    bool first = true;
    for (const std::string& text : texts) {
        if (text.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        // first stays set across empty texts, so {"", "/etc"} is refused too. A separator at the
        // start of a later text only yields an empty part: {"a", "/b"} gives a/b below the root.
        if (first && !text.empty()) {
            if (text.front() == '/' || text.front() == '\\' || starts_with_drive(text)) {
                return std::nullopt;
            }
            first = false;
        }
        std::size_t start = 0;
        while (start <= text.size()) {
            // min turns "not found" into the text's size, so start ends at size + 1 and the loop
            // stops. With npos itself, end + 1 would wrap to 0 and the loop would start over.
            const auto end = std::min(text.find_first_of("/\\", start), text.size());
            const std::string part = text.substr(start, end - start);
            if (part == "." || part == "..") {
                return std::nullopt;
            }
            if (!part.empty()) {
                // A part holds no separator, so /= appends it and cannot replace the root as an
                // absolute path would.
                result /= part;
            }
            start = end + 1;
        }
    }
    if (!is_below(root, result)) {
        return std::nullopt;
    }
    return result;
}

bool is_below(const std::filesystem::path& root, const std::filesystem::path& path)
{
    std::error_code ec;
    // weakly_canonical accepts a path whose tail does not exist yet. A path that cannot be
    // resolved counts as not below the root.
    const auto canonicalRoot = std::filesystem::weakly_canonical(root, ec);
    if (ec) {
        return false;
    }
    const auto resolved = std::filesystem::weakly_canonical(path, ec);
    if (ec) {
        return false;
    }
    // Compare element by element, so that /data/abc is not taken to lie below /data/ab.
    auto rootEnd = canonicalRoot.end();
    if (canonicalRoot.has_filename() == false && canonicalRoot != canonicalRoot.root_path()) {
        --rootEnd;  // a trailing separator gives an empty last element
    }
    // Reaching rootEnd means every root element matched: /srv/a/b lies below /srv/a, and /srv/a
    // itself counts as well.
    const auto mismatch = std::mismatch(canonicalRoot.begin(), rootEnd, resolved.begin(), resolved.end());
    return mismatch.first == rootEnd;
}

}  // namespace framework::filesystem
