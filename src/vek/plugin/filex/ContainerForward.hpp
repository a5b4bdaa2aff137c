#pragma once

#include "vek/rest/HttpResponse.hpp"

#include <boost/filesystem/path.hpp>
#include <cpprest/http_headers.h>
#include <cpprest/json.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace orv::vek::config {
class VekConfig;
}

// How the service's front end asks the file-exchange container, a request to this very service,
// where a file goes or lies.
namespace orv::vek::filex {

// The container's address below v2/: containers/file-exchange-v1-4-3.
std::string container_path();

// The forward waits this much longer than a dialog the container may show meanwhile.
constexpr std::chrono::seconds forward_timeout_margin{5};

// The headers copied from one request or answer to the next, without those that describe one
// connection or one body (Content-Length, Transfer-Encoding, Connection, Keep-Alive, Expect,
// Host).
web::http::http_headers forwardable_headers(const web::http::http_headers& headers);

// The root of the type and the file's full path the container answered.
struct ContainerLocation {
    boost::filesystem::path root;
    boost::filesystem::path full;
    web::http::http_headers headers;  // of the container's answer, forwardable ones only
};

// The page's answer when the container did not give a location: its status other than 200 and
// 412 (no body), or its failure code. Not a failure of the front end: nobody is notified.
class ContainerRefusal : public std::runtime_error {
public:
    explicit ContainerRefusal(rest::HttpResponse answer)
        : std::runtime_error("The file-exchange container refused"), answer(std::move(answer))
    {
    }
    rest::HttpResponse answer;
};

// POSTs the body to the container's route with the page's headers (its origin and token), waits
// up to the configuration's time-out plus forward_timeout_margin, and reads the location. An
// answer without "success" or "data" raises framework::InvalidArgumentException; "success" false
// raises ContainerRefusal with the code, whatever it is; a transport failure the HTTP library's
// exception.
ContainerLocation ask_container(const config::VekConfig& config, const web::http::http_headers& pageHeaders,
                                const web::json::value& body, const std::string& route);

}  // namespace orv::vek::filex
