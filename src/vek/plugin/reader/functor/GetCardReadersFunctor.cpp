#include "vek/plugin/reader/functor/GetCardReadersFunctor.hpp"

#include "framework/logging/Log.hpp"
#include "vek/consent/VekConsent.hpp"
#include "vek/plugin/AnswerRequest.hpp"
#include "vek/plugin/reader/QueryParameters.hpp"
#include "vek/plugin/reader/ReaderPluginUtils.hpp"
#include "vek/plugin/reader/data/Serializer.hpp"
#include "vek/reader/ReaderId.hpp"
#include "vek/rest/HttpResponse.hpp"
#include "vek/rest/VekRestListener.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <cpprest/http_msg.h>

#include <algorithm>
#include <utility>

namespace orv::vek::reader {
namespace {

using framework::logging::channel_core;

// The consent name of the reader routes.
const std::string reader_container = "reader";

// The bare 404 of an unknown reader or path: no body, no CORS headers.
rest::HttpResponse not_found()
{
    return rest::HttpResponse(web::http::status_codes::NotFound, web::http::http_headers());
}

}  // namespace

GetCardReadersFunctor::GetCardReadersFunctor(const VekRegistry& registry, SmartcardList list)
    : registry_(registry), list_(std::move(list))
{
}

void GetCardReadersFunctor::operator()(web::http::http_request request) const
{
    FRAMEWORK_LOG(channel_core, framework::logging::debug, "Handled GET CardReaders");
    plugin::answer_request(registry_.getConfig(), request, [&] { return answer(request); });
}

rest::HttpResponse GetCardReadersFunctor::answer(const web::http::http_request& request) const
{
    const auto& configuration = registry_.getConfig();
    const auto& headers = request.headers();
    if (configuration.getConsentConfig().enabled &&
        !consent::VekConsent::hasConsent(configuration, headers, reader_container)) {
        FRAMEWORK_LOG(channel_core, framework::logging::warning, "No consent found to access the devices");
        return rest::make_status_response(web::http::status_codes::Unauthorized, configuration, headers);
    }

    const std::vector<utility::string_t> segments = web::uri::split_path(request.relative_uri().path());
    if (segments.empty()) {
        const std::optional<bool> cardInserted = extractCardInsertedFromQueryParameters(request.request_uri());
        std::vector<ReaderInfo> readers = make_reader_infos(list_);
        if (cardInserted) {
            readers.erase(std::remove_if(readers.begin(), readers.end(),
                                         [&cardInserted](const ReaderInfo& reader) {
                                             return reader.card.has_value() != *cardInserted;
                                         }),
                          readers.end());
        }
        return rest::make_success_response(Serializer::serialize(readers), configuration, headers);
    }
    if (segments.size() > 1) {
        return not_found();
    }
    const std::optional<std::string> name = find_reader_name(segments.front());
    if (!name) {
        return not_found();
    }
    const std::optional<ReaderInfo> reader = make_reader_info_optional(*name, list_);
    if (!reader) {
        return not_found();
    }
    return rest::make_success_response(Serializer::serialize(*reader), configuration, headers);
}

}  // namespace orv::vek::reader
