#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace orv::vek::reader {

// The known-card list: ATR patterns with their descriptions, in file order, compiled once.
// Copies share the compiled list, which is never changed after parsing.
class SmartcardList {
public:
    struct impl;

    // An empty list.
    SmartcardList();
    explicit SmartcardList(std::shared_ptr<const impl> entries);

    std::size_t size() const;
    const impl& entries() const { return *impl_; }

private:
    std::shared_ptr<const impl> impl_;
};

// Reads the known-card list file. Entries are separated by empty lines; an entry is one
// pattern line (beginning with "3", blanks removed) and its description lines (beginning
// with a tab; web addresses skipped); lines beginning with "#" are comments. A missing file
// gives an empty list. A read error or a pattern that does not compile is logged; with
// `rethrow` it is raised, otherwise the entries read before it are returned.
SmartcardList parse_smartcard_list(const boost::filesystem::path& file, bool rethrow);

// Whether the file parses and holds at least one entry; never throws.
bool isValidSmartcardList(const boost::filesystem::path& file);

// The descriptions of every entry whose pattern matches the whole ATR text (upper-case hex),
// in list order; "Unknown" alone when none does. A matching error (the matcher's effort
// bound) is logged and ends the walk with what was found so far.
std::vector<std::string> get_card_description(const std::string& atr, const SmartcardList& list);

}  // namespace orv::vek::reader
