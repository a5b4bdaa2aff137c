#pragma once

#include "vek/filex/FileExchangeMapping.hpp"
#include "vek/plugin/filex/ModalRoute.hpp"
#include "vek/plugin/filex/TypeRoutes.hpp"
#include "vek/rest/VekStaticRestListener.hpp"

#include <vector>

namespace orv::vek::plugin::filex {

// The plug-in object of orv-file-exchange-container: the mapping store of the pages' entities
// and types and the route table that serves them, reached under
// v2/containers/file-exchange-v1-4-3. Paths pass through as the bytes of their UTF-8 names; no
// locale is imbued.
class FileExchangeContainer {
public:
    explicit FileExchangeContainer(const config::VekConfig& config);
    // The same with other dialogs (tests, which cannot show them).
    FileExchangeContainer(const config::VekConfig& config, folder_dialog_t folderDialog,
                          message_dialog_t messageDialog);

    const char* id() const { return "file-exchange"; }
    const char* name() const { return "FileExchange"; }
    const char* version() const { return "1.4.3"; }

    // The listener's answer: 404, 405, pre-flight, 401 without consent, else the route's.
    rest::HttpResponse handle_http_request(const rest::HttpRequest& request) const;

    // The routes in the table's order.
    static std::vector<rest::RequestHandlerEntry> create_routes(FileExchangeMapping mapping, folder_dialog_t folderDialog,
                                                                message_dialog_t messageDialog);

private:
    FileExchangeMapping mapping_;
    rest::StaticRestListener listener_;
};

}  // namespace orv::vek::plugin::filex
