/*
 * Turns a text file of ATR patterns into compiled regular expressions and looks up card
 * descriptions in them. Parsing feeds lines to a builder, which collects one entry at a time and
 * compiles its pattern when the entry ends. A lookup tries the cache first, then walks the
 * entries. Copies of a list share the cache too, so a mutex guards it; the entries stay fixed
 * after parsing and are read without it.
 */
#include "vek/plugin/reader/SmartcardList.hpp"

#include "framework/logging/Log.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace orv::vek::reader {

struct SmartcardList::impl {
    struct Entry {
        boost::regex pattern;
        std::vector<std::string> descriptions;
    };
    std::vector<Entry> entries;

    // The descriptions of the ATRs met so far: a card-reader listing must not walk thousands of
    // patterns for the same card at every request. Emptied when it holds too many.
    static constexpr std::size_t cached_atrs = 256;
    // Mutable because lookups reach this object through a const reference.
    mutable std::mutex cacheMutex;
    mutable std::unordered_map<std::string, std::vector<std::string>> descriptionsByAtr;
};

namespace {

using framework::logging::channel_core;

const std::string unknown_card = "Unknown";

// Descriptions are kept as the file's own text, so that the JSON answer carries the text
// (the JSON writer escapes quotes and backslashes); bytes that are no valid UTF-8 become
// U+FFFD, so the answer stays valid UTF-8.
std::string description_text(const std::string& line)
{
    return framework::logging::to_utf8(framework::logging::from_utf8(line));
}

class ListBuilder {
public:
    // The ATR text has no separators, so "3B 02 14" must become "3B0214" to match. A second
    // pattern line in one entry replaces the first.
    void pattern(std::string text)
    {
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        pattern_ = std::move(text);
    }

    void description(const std::string& line)
    {
        const std::size_t start = line.find_first_not_of('\t');
        const std::string text = start == std::string::npos ? std::string() : line.substr(start);
        // Tested after the leading tabs are gone. A line of tabs alone is kept as an empty
        // description.
        if (text.compare(0, 4, "http") != 0) {
            descriptions_.push_back(description_text(text));
        }
    }

    // Closes the current entry: one with a pattern enters the list.
    void close()
    {
        if (!pattern_.empty()) {
            // A malformed pattern throws here before anything is added, so the earlier entries
            // stay intact.
            entries_->entries.push_back({boost::regex(pattern_, boost::regex::ECMAScript), std::move(descriptions_)});
        }
        // Descriptions gathered without a pattern are dropped here, or they would join the next
        // entry.
        pattern_.clear();
        descriptions_.clear();
    }

    SmartcardList list() const { return SmartcardList(entries_); }

private:
    std::shared_ptr<SmartcardList::impl> entries_ = std::make_shared<SmartcardList::impl>();
    std::string pattern_;
    std::vector<std::string> descriptions_;
};

void read_lines(std::istream& in, ListBuilder& builder)
{
    for (std::string line; std::getline(in, line);) {
        // The file is opened in binary mode, so an empty CRLF line arrives as a lone carriage
        // return and would not end its entry without this.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            builder.close();
        } else if (line.front() == '#') {
            continue;
        } else if (line.front() == '3') {
            builder.pattern(line);
        } else if (line.front() == '\t') {
            builder.description(line);
        }
    }
    // The loop ends alike at the end of the file and on a read error; bad() tells them apart.
    // After an error the unfinished entry is dropped.
    if (in.bad()) {
        throw std::ios_base::failure("Failed to read the smartcard list");
    }
    // The last entry counts also when the file does not end with an empty line.
    builder.close();
}

}  // namespace

SmartcardList::SmartcardList() : impl_(std::make_shared<impl>()) {}

SmartcardList::SmartcardList(std::shared_ptr<const impl> entries) : impl_(std::move(entries)) {}

std::size_t SmartcardList::size() const
{
    return impl_->entries.size();
}

SmartcardList parse_smartcard_list(const boost::filesystem::path& file, bool rethrow)
{
    ListBuilder builder;
    try {
        if (!boost::filesystem::exists(file)) {
            FRAMEWORK_LOG(channel_core, framework::logging::warning, "Smartcard list not found " << file);
            return builder.list();
        }
        std::ifstream in(file.string(), std::ios::binary);
        if (!in) {
            throw std::ios_base::failure("Failed to open the smartcard list");
        }
        read_lines(in, builder);
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(channel_core, framework::logging::error, e);
        if (rethrow) {
            throw;
        }
    }
    return builder.list();
}

bool isValidSmartcardList(const boost::filesystem::path& file)
{
    try {
        // A missing file raises nothing but gives size 0, so it counts as invalid too.
        return parse_smartcard_list(file, true).size() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> get_card_description(const std::string& atr, const SmartcardList& list)
{
    const auto& entries = list.entries();
    {
        std::lock_guard<std::mutex> lock(entries.cacheMutex);
        const auto found = entries.descriptionsByAtr.find(atr);
        if (found != entries.descriptionsByAtr.end()) {
            return found->second;
        }
    }
    std::vector<std::string> descriptions;
    bool complete = true;
    try {
        for (const auto& entry : entries.entries) {
            if (boost::regex_match(atr, entry.pattern)) {
                descriptions.insert(descriptions.end(), entry.descriptions.begin(), entry.descriptions.end());
            }
        }
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(channel_core, framework::logging::warning, e);
        complete = false;
    }
    // Also true when the matching entries hold no descriptions, for instance only a web address.
    if (descriptions.empty()) {
        descriptions.push_back(unknown_card);
    }
    // A walk cut short is not cached, so the next request for this ATR tries again.
    if (complete) {
        std::lock_guard<std::mutex> lock(entries.cacheMutex);
        // With 256 ATRs held, the next new one empties the map and is stored alone.
        if (entries.descriptionsByAtr.size() >= SmartcardList::impl::cached_atrs) {
            entries.descriptionsByAtr.clear();
        }
        // The walk runs without the lock, so two threads may finish the same ATR; emplace keeps
        // the first of two equal results.
        entries.descriptionsByAtr.emplace(atr, descriptions);
    }
    return descriptions;
}

}  // namespace orv::vek::reader
