/*
 * Converts run modes to their words and back by searching one table in both directions, so the two
 * functions stay inverse as long as each mode and each word appears once.
 */
#include "vek/config/RunMode.hpp"

#include "framework/BasicException.hpp"

#include <iterator>

namespace orv::vek::config::detail {
namespace {

struct RunModeWord {
    run_mode_t mode;
    const char* word;
};

constexpr RunModeWord run_mode_words[] = {
    {run_mode_t::server, "server"},
    {run_mode_t::client, "client"},
    {run_mode_t::service, "service"},
};

}  // namespace

std::string to_string(run_mode_t mode)
{
    for (const RunModeWord& entry : run_mode_words) {
        if (entry.mode == mode) {
            return entry.word;
        }
    }
    // Reached when an integer outside the enumerators was cast to run_mode_t, for example 3.
    FRAMEWORK_THROW(framework::InvalidArgumentException("Invalid run mode"));
}

run_mode_t from_string(const std::string& text)
{
    for (const RunModeWord& entry : run_mode_words) {
        if (text == entry.word) {
            return entry.mode;
        }
    }
    FRAMEWORK_THROW(framework::InvalidArgumentException("Invalid run mode"));
}

}  // namespace orv::vek::config::detail
