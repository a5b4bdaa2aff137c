/*
 * Converts between enumerators and their words by position: the index of a word in its text table
 * is the numeric value of the enumerator. Reading a word goes through one shared search, and
 * writing one indexes the table directly. An unknown word or value raises an exception, so no
 * caller gets a silent default.
 */
#include "vek/filex/VekFileExchangeConstants.hpp"

#include "framework/BasicException.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <iterator>

namespace orv::vek::filex {

namespace {

// The index of `word` in `texts`, letter case ignored; -1 when absent.
template <std::size_t N>
int find_word(const char* const (&texts)[N], const std::string& word)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (boost::algorithm::iequals(word, texts[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

file_sort_t file_sort_from_string(const std::string& word)
{
    const int index = find_word(constants::file_sort_texts, word);
    if (index < 0) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("Invalid file sort type"));
    }
    // The cast is right only while the table and file_sort_t keep the same order from 0: "DESC" is
    // found at index 1, which is desc.
    return static_cast<file_sort_t>(index);
}

std::string type_status_to_string(type_status_t status)
{
    const auto index = static_cast<std::int32_t>(status);
    // An enumeration with a fixed underlying type can hold any 32-bit value, so both ends are
    // checked before indexing: 2 equals the table size and is refused.
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(constants::type_status_texts))) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("Invalid type status type"));
    }
    return constants::type_status_texts[index];
}

type_status_t type_status_from_string(const std::string& word)
{
    const int index = find_word(constants::type_status_texts, word);
    if (index < 0) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("Invalid type status type"));
    }
    return static_cast<type_status_t>(index);
}

}  // namespace orv::vek::filex
