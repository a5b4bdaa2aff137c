/*
 * Turns an HTTP status into a boost error code, so that a refused answer travels the same way as a
 * network error. The code holds only the number and a shared category, which builds the text on
 * demand.
 */
#include "vek/server/HttpStatusError.hpp"

#include <boost/beast/http/status.hpp>

#include <string>

namespace orv::vek::server {
namespace {

class HttpStatusCategory final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "http status"; }

    std::string message(int status) const override
    {
        std::string text = "HTTP status " + std::to_string(status);
        const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
        // 404 gives "HTTP status 404 Not Found"; an unlisted number stays bare.
        if (!reason.empty() && reason != "<unknown-status>") {
            text += " ";
            text.append(reason.data(), reason.size());
        }
        return text;
    }
};

}  // namespace

const boost::system::error_category& http_status_category() noexcept
{
    // Categories compare by address, so one object serves every code.
    static const HttpStatusCategory category;
    return category;
}

boost::system::error_code make_http_status_error(unsigned status) noexcept
{
    return {static_cast<int>(status), http_status_category()};
}

}  // namespace orv::vek::server
