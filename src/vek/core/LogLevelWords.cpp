/*
 * Converts log levels and log expose levels to and from the words of the settings file, with one
 * table per enum and two templates that search either table. Writing is strict and throws for a
 * value without a word, while reading accepts any text and falls back to a fixed level.
 */
#include "vek/core/LogLevelWords.hpp"

#include "framework/BasicException.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <utility>

namespace orv::vek {
namespace {

namespace logging = framework::logging;

constexpr std::pair<logging::log_level_t, const char*> level_words[] = {
    {logging::error, "error"}, {logging::warning, "warning"}, {logging::notify, "notify"},
    {logging::info, "info"},   {logging::debug, "debug"},     {logging::full, "full"},
};

constexpr std::pair<log::log_expose_level_t, const char*> expose_words[] = {
    {log::expose_private, "private"},
    {log::expose_protected, "protected"},
    {log::expose_public, "public"},
};

// Searches by value; null means the table has no word for it, which both callers turn into their
// exception.
template <class Level, std::size_t N>
const char* word_of(const std::pair<Level, const char*> (&words)[N], Level level)
{
    for (const auto& [value, word] : words) {
        if (value == level) {
            return word;
        }
    }
    return nullptr;
}

// Compares the whole text without regard to case: "WARNING" gives warning, while "warn" matches no
// word and gives otherwise.
template <class Level, std::size_t N>
Level level_of(const std::pair<Level, const char*> (&words)[N], const std::string& text, Level otherwise)
{
    for (const auto& [value, word] : words) {
        if (boost::iequals(text, word)) {
            return value;
        }
    }
    return otherwise;
}

}  // namespace

std::string log_level_to_string(framework::logging::log_level_t level)
{
    if (const char* word = word_of(level_words, level)) {
        return word;
    }
    FRAMEWORK_THROW(framework::InvalidArgumentException("Invalid log level"));
}

framework::logging::log_level_t log_level_from_string(const std::string& text)
{
    return level_of(level_words, text, logging::full);
}

std::string log_expose_level_to_string(log::log_expose_level_t level)
{
    if (const char* word = word_of(expose_words, level)) {
        return word;
    }
    FRAMEWORK_THROW(framework::InvalidArgumentException("Invalid log expose level"));
}

log::log_expose_level_t log_expose_level_from_string(const std::string& text)
{
    return level_of(expose_words, text, log::expose_protected);
}

}  // namespace orv::vek
