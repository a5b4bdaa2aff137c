#pragma once

#include <boost/system/error_code.hpp>

namespace orv::vek::server {

// Downloads ended by one of the downloader's own bounds.
enum class download_error_t : int {
    deadline_passed = 1,  // the whole download took longer than its deadline
    too_large = 2,        // the body is, or grew, larger than the size limit
};

const boost::system::error_category& download_error_category() noexcept;

boost::system::error_code make_download_error(download_error_t error) noexcept;

}  // namespace orv::vek::server
