/*
 * Serves the stored list of WebSocket entries: GET returns it, POST adds an entry, DELETE removes
 * one, and other methods are refused. Both changes parse the body first and then go through
 * change_list, which loads the list, applies a lambda and stores the result. A body that fails to
 * parse thus throws before the lock is taken.
 */
#include "vek/plugin/admin/AdminRoutes.hpp"
#include "vek/plugin/admin/data/Serializer.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <cpprest/http_msg.h>

#include <algorithm>

namespace orv::vek::admin {
namespace {

// Decides what counts as a duplicate on POST and as a match on DELETE: "Reader" and "READER" on
// port 9000 are the same entry, while "Reader" on port 9001 is another.
bool same_entry(const WebSocketInfo& left, const WebSocketInfo& right)
{
    return left.port == right.port && boost::iequals(left.name, right.name);
}

// Read, change and store under one lock: two changes at once would otherwise lose one.
template <class Change>
void change_list(const AdminContext& context, Change change)
{
    std::lock_guard<std::mutex> lock(*context.websocketLock);
    std::vector<WebSocketInfo> infos = context.registry.getWebSocketInfos();
    // `change` edits a local vector and returns whether to store it; if it returns false or
    // throws, nothing is stored.
    if (change(infos)) {
        context.registry.storeWebSocketInfos(std::move(infos));
    }
}

}  // namespace

rest::HttpResponse handle_websocket_request(const AdminContext& context, const rest::HttpRequest& request)
{
    const auto& configuration = context.registry.getConfig();
    if (request.method() == web::http::methods::GET) {
        return rest::make_success_response(websocket_infos_to_json(context.registry.getWebSocketInfos()), configuration,
                                           request.headers());
    }
    if (request.method() == web::http::methods::POST) {
        const WebSocketInfo entry = Serializer::parseWebSocketInfo(request.jsonBody());
        change_list(context, [&entry](std::vector<WebSocketInfo>& infos) {
            if (std::any_of(infos.begin(), infos.end(),
                            [&entry](const WebSocketInfo& held) { return same_entry(held, entry); })) {
                // Adding an entry twice leaves the list alone, yet the caller still gets the
                // success answer.
                return false;
            }
            infos.push_back(entry);
            return true;
        });
        return rest::make_success_response_no_data(configuration, request.headers());
    }
    if (request.method() == web::http::methods::DEL) {
        const WebSocketInfo entry = Serializer::parseWebSocketInfo(request.jsonBody());
        change_list(context, [&entry](std::vector<WebSocketInfo>& infos) {
            infos.erase(std::remove_if(infos.begin(), infos.end(),
                                       [&entry](const WebSocketInfo& held) { return same_entry(held, entry); }),
                        infos.end());
            // Returned even when nothing matched, so the list is stored again and deleting an
            // unknown entry also succeeds.
            return true;
        });
        return rest::make_success_response_no_data(configuration, request.headers());
    }
    return invalid_method(context, request);
}

}  // namespace orv::vek::admin
