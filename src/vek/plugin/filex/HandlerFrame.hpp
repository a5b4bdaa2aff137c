#pragma once

#include "framework/logging/Log.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/HttpResponse.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <exception>

namespace orv::vek::plugin::filex {

// What every route of the container does around its work: the entry line at debug (written
// before the body is read, so a failed request leaves it too), then the work, whose JSON result
// becomes the success answer; any std::exception becomes the error answer of its code (logged
// there), status 412. Changes made before a failure stay.
template <typename Work>
rest::HttpResponse answer(const char* entry, const config::VekConfig& config, const rest::HttpRequest& request,
                          Work work)
{
    FRAMEWORK_LOG(framework::logging::channel_core, framework::logging::debug, entry);
    try {
        return rest::make_success_response(work(), config, request.headers());
    } catch (const std::exception&) {
        return rest::make_response(config, request.headers(), std::current_exception());
    }
}

}  // namespace orv::vek::plugin::filex
