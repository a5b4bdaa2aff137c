#pragma once

#include "vek/ErrorCode.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/rest/HttpResponse.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <cpprest/http_headers.h>

#include <exception>
#include <optional>
#include <utility>

namespace orv::vek::card::beid {

// The HTTP status of the answers run gives itself.
constexpr rest::status_code_t eid_error_status = 412;

// The code of an eID PIN or card-data exception, tried in this order: invalid PIN 106, blocked
// 105, one try left 104, two tries left 103, no PIN pad 107, any eID data error 100. Nothing for
// every other exception (the dispatcher's mapping answers those).
std::optional<error_code_t> eid_error_code(const std::exception& exception);
// Logs the exception at error on the core channel with the caller's signature and place.
void log_eid_exception(const std::exception& exception, const char* function, const char* file, int line);

// Calls the operation once and answers its response, or the error answer of an eID PIN or
// card-data exception; every other exception leaves unchanged.
template <class Operation>
rest::HttpResponse run(const config::VekConfig& config, const web::http::http_headers& headers, Operation&& operation)
{
    try {
        return std::forward<Operation>(operation)();
    } catch (const std::exception& e) {
        const auto code = eid_error_code(e);
        if (!code) {
            throw;
        }
        log_eid_exception(e, __PRETTY_FUNCTION__, __FILE__, __LINE__);
        return rest::make_failure_response(*code, eid_error_status, config, headers);
    }
}

}  // namespace orv::vek::card::beid
