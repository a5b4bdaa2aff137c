#include "vek/plugin/reader/functor/GetCardReadersFunctor.hpp"

#include "framework/logging/Log.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "vek/consent/VekConsent.hpp"
#include "vek/plugin/AnswerRequest.hpp"
#include "vek/plugin/reader/QueryParameters.hpp"
#include "vek/plugin/reader/ReaderPluginUtils.hpp"
#include "vek/plugin/reader/ReaderProbes.hpp"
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

// The readers of the list route in listing order: the unreadable ones left out, a stuck one
// without its card, and with the filter on holding a card when there is one.
std::vector<ReaderInfo> listed_readers(std::vector<ProbedReader>& probed, const std::optional<bool>& cardInserted)
{
    std::vector<ReaderInfo> readers;
    for (auto& reader : probed) {
        if (reader.outcome == ProbedReader::Outcome::unreadable) {
            continue;
        }
        if (cardInserted && reader.info.card.has_value() != *cardInserted) {
            continue;
        }
        readers.push_back(std::move(reader.info));
    }
    return readers;
}

}  // namespace

GetCardReadersFunctor::GetCardReadersFunctor(const VekRegistry& registry, SmartcardList list)
    : registry_(registry), probes_(std::make_shared<ReaderProbes>(std::move(list)))
{
}

void GetCardReadersFunctor::operator()(web::http::http_request request) const
{
    FRAMEWORK_LOG(channel_core, framework::logging::debug, "Handled GET CardReaders");
    try {
        answer(request);
    } catch (const std::exception&) {
        rest::send_response(request,
                            rest::make_response(registry_.getConfig(), request.headers(), std::current_exception()));
    }
}

void GetCardReadersFunctor::answer(const web::http::http_request& request) const
{
    const auto& configuration = registry_.getConfig();
    const auto& headers = request.headers();
    if (configuration.getConsentConfig().enabled &&
        !consent::VekConsent::hasConsent(configuration, headers, reader_container)) {
        FRAMEWORK_LOG(channel_core, framework::logging::warning, "No consent found to access the devices");
        rest::send_response(request, rest::make_status_response(web::http::status_codes::Unauthorized, configuration,
                                                                headers));
        return;
    }

    const std::vector<utility::string_t> segments = web::uri::split_path(request.relative_uri().path());
    if (segments.empty()) {
        const std::optional<bool> cardInserted = extractCardInsertedFromQueryParameters(request.request_uri());
        const ReaderSnapshot readers = probes_->snapshot();
        probes_->keepOnly(readers.names);
        probes_->survey(readers, [registry = registry_, request, cardInserted](std::vector<ProbedReader> probed) {
            plugin::answer_request(registry.getConfig(), request, [&] {
                return rest::make_success_response(Serializer::serialize(listed_readers(probed, cardInserted)),
                                                   registry.getConfig(), request.headers());
            });
        });
        return;
    }
    if (segments.size() > 1) {
        rest::send_response(request, not_found());
        return;
    }
    // The reader whose id the segment is (as find_reader_name finds it), in a snapshot.
    const ReaderSnapshot all = probes_->snapshot();
    ReaderSnapshot reader;
    for (std::size_t i = 0; i < all.names.size(); ++i) {
        if (make_reader_id(all.names[i]) == segments.front()) {
            reader.names.push_back(all.names[i]);
            reader.states.push_back(all.states[i]);
            break;
        }
    }
    if (reader.names.empty()) {
        rest::send_response(request, not_found());
        return;
    }
    probes_->survey(reader, [registry = registry_, request](std::vector<ProbedReader> probed) {
        plugin::answer_request(registry.getConfig(), request, [&] {
            const ProbedReader& reader = probed.front();
            switch (reader.outcome) {
            case ProbedReader::Outcome::read:
                break;
            case ProbedReader::Outcome::unreadable:
                return not_found();
            case ProbedReader::Outcome::stuck:
                FRAMEWORK_THROW(readerapi::CardReaderTimeoutException("The card reader does not answer.")
                                << framework::tag<readerapi::card_reader_name_>(reader.info.name));
            }
            return rest::make_success_response(Serializer::serialize(reader.info), registry.getConfig(),
                                               request.headers());
        });
    });
}

}  // namespace orv::vek::reader
