/*
 * Builds the reader-API routes over the container's own session manager, which is declared before
 * the listener and so exists first, and passes requests to that listener.
 */
#include "vek/container/readerapi/ReaderApiContainer.hpp"

#include "vek/container/readerapi/ReaderApiRoutes.hpp"

namespace orv::vek::container::readerapi {

ReaderApiContainer::ReaderApiContainer(const config::VekConfig& config)
    : listener_(config, make_readerapi_routes(sessions_))
{
}

rest::HttpResponse ReaderApiContainer::handle_http_request(const rest::HttpRequest& request) const
{
    return listener_(request);
}

}  // namespace orv::vek::container::readerapi
