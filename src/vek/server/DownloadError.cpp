/*
 * Gives the downloader's own failures a Boost error category, so that they travel in the same
 * error_code as network errors. make_download_error pairs the enum value with the category, which
 * turns it back into text on demand.
 */
#include "vek/server/DownloadError.hpp"

#include <string>

namespace orv::vek::server {
namespace {

class DownloadErrorCategory final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "download"; }

    std::string message(int value) const override
    {
        switch (static_cast<download_error_t>(value)) {
        case download_error_t::deadline_passed:
            return "The download did not end within its deadline";
        case download_error_t::too_large:
            return "The download is larger than its size limit";
        }
        return "Unknown download error " + std::to_string(value);
    }
};

}  // namespace

const boost::system::error_category& download_error_category() noexcept
{
    // Boost compares categories by identity, so every code must refer to this one object. It is
    // built on first use.
    static const DownloadErrorCategory category;
    return category;
}

boost::system::error_code make_download_error(download_error_t error) noexcept
{
    return {static_cast<int>(error), download_error_category()};
}

}  // namespace orv::vek::server
