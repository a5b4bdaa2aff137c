/*
 * Builds the table that links each route name and HTTP method to its handler and gives it to a
 * listener, which then serves the requests. The handlers are free functions, so the mapping and
 * the dialogs they need are bound into closures when the table is made. Dialogs come in as
 * function objects: one constructor supplies the real ones, the other takes whatever the caller
 * passes.
 */
#include "vek/plugin/filex/VekFileExchangeContainer.hpp"

#include "vek/VekException.hpp"
#include "vek/plugin/BoundCertificateTrust.hpp"
#include "vek/dialog/VekDialog.hpp"
#include "vek/dialog/VekFolderDialog.hpp"
#include "vek/plugin/filex/FileRoutes.hpp"
#include "vek/plugin/filex/HandlerFrame.hpp"
#include "vek/plugin/filex/ListingRoutes.hpp"
#include "vek/plugin/filex/TransferRoutes.hpp"
#include "vek/plugin/filex/VekFileExchangeUtilities.hpp"
#include "vek/plugin/filex/data/VekFileExchangeSerializer.hpp"

#include <utility>

namespace orv::vek::plugin::filex {

namespace {

using config::VekConfig;
using rest::HttpRequest;
using rest::HttpResponse;

using mapping_handler_t = HttpResponse (*)(const VekConfig&, const HttpRequest&, FileExchangeMapping&);
using dialog_handler_t = HttpResponse (*)(const VekConfig&, const HttpRequest&, FileExchangeMapping&,
                                          const folder_dialog_t&);

// Needs neither mapping nor dialog and already has the signature the table expects, so it is
// entered there without a closure.
HttpResponse handle_get_enabled_containers(const VekConfig& config, const HttpRequest& request)
{
    return answer("Handled GET Enabled containers", config, request, [&] {
        return Serializer::serializeStringArray(FileExchangeUtilities::getEnabledContainers(config));
    });
}

// Adapts the real dialog to message_dialog_t: the text from the modal route is parsed back into
// JSON, and a timeout of zero or less becomes 0, since -1 cast to unsigned would be a very long
// wait.
bool show_modal_dialog(const VekConfig& config, const std::string& request, int timeout)
{
    return dialog::show_dialog(web::json::value::parse(request), config, timeout > 0 ? static_cast<unsigned>(timeout) : 0u);
}

}  // namespace

FileExchangeContainer::FileExchangeContainer(const VekConfig& config)
    : FileExchangeContainer(config, dialog::open_folder_dialog, show_modal_dialog)
{
    // Runs after the delegated constructor has finished, so the routes exist by then. A container
    // built with dialogs of the caller's own does not take this step.
    plugin::trust_service_certificate_for_dialogs(config);
}

// The table is made from mapping_, so mapping_ must be constructed before listener_; C++ follows
// the declaration order in the class for this, not the order written here.
FileExchangeContainer::FileExchangeContainer(const VekConfig& config, folder_dialog_t folderDialog,
                                             message_dialog_t messageDialog)
    : mapping_(config), listener_(config, create_routes(mapping_, std::move(folderDialog), std::move(messageDialog)))
{
}

HttpResponse FileExchangeContainer::handle_http_request(const HttpRequest& request) const { return listener_(request); }

// The mapping is taken by value and copied into the closures, so the table does not refer to the
// container's member and can outlive the call that made it.
std::vector<rest::RequestHandlerEntry> FileExchangeContainer::create_routes(FileExchangeMapping mapping,
                                                                            folder_dialog_t folderDialog,
                                                                            message_dialog_t messageDialog)
{
    // Turns a handler with a mapping into the two-argument form of the table. The inner closure is
    // mutable because handlers take the mapping by non-const reference, and captured copies are
    // const otherwise.
    const auto withMapping = [mapping](mapping_handler_t handler) {
        return [mapping, handler](const VekConfig& config, const HttpRequest& request) mutable {
            return handler(config, request, mapping);
        };
    };
    // The same for handlers that may also ask the user for a folder; each closure keeps its own
    // copy of the dialog function.
    const auto withDialog = [mapping, folderDialog](dialog_handler_t handler) {
        return [mapping, folderDialog, handler](const VekConfig& config, const HttpRequest& request) mutable {
            return handler(config, request, mapping, folderDialog);
        };
    };
    // The table's order.
    return {
        {"download-internal", "POST", withDialog(handle_post_download)},
        {"upload-internal", "POST", withMapping(handle_post_upload)},
        {"list-type", "POST", withMapping(handle_post_list_type)},
        {"list-types", "POST", withMapping(handle_post_list_types)},
        {"list-type-content", "POST", withMapping(handle_post_list_type_content)},
        {"list-content", "POST", withMapping(handle_post_list_content)},
        {"exists-type", "POST", withMapping(handle_post_exists_type)},
        {"exists-file", "POST", withMapping(handle_post_exists_file)},
        {"access-mode", "POST", withMapping(handle_post_access_mode)},
        {"create-dir", "POST", withMapping(handle_post_create_dir)},
        {"create-type", "POST", withDialog(handle_post_create_type)},
        {"create-type-dirs", "POST", withDialog(handle_post_create_type_dirs)},
        {"update-type", "POST", withDialog(handle_post_update_type)},
        {"delete-type", "POST", withMapping(handle_post_delete_type)},
        {"copy-file", "POST", withMapping(handle_post_copy_file)},
        {"move-file", "POST", withMapping(handle_post_move_file)},
        {"rename-file", "POST", withMapping(handle_post_rename_file)},
        {"file-info", "POST", withMapping(handle_post_file_info)},
        {"file-count", "POST", withMapping(handle_post_file_count)},
        {"show-modal", "POST",
         [messageDialog](const VekConfig& config, const HttpRequest& request) {
             // Bound by hand, because this handler takes the message dialog and no mapping and so
             // fits neither helper.
             return handle_post_show_modal(config, request, messageDialog);
         }},
        {"enabled-containers", "GET", handle_get_enabled_containers},
    };
}

}  // namespace orv::vek::plugin::filex
