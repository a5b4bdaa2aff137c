#pragma once

#include <boost/system/error_code.hpp>

namespace orv::vek::server {

// The category of downloads that ended at an HTTP answer other than success: the value is the
// HTTP status (404, or a redirect that was not followed), the message names it.
const boost::system::error_category& http_status_category() noexcept;

boost::system::error_code make_http_status_error(unsigned status) noexcept;

}  // namespace orv::vek::server
