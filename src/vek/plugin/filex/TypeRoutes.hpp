#pragma once

#include "vek/filex/FileExchangeMapping.hpp"
#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/HttpResponse.hpp"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <string>

namespace orv::vek::config {
class VekConfig;
}

// The routes on which a page lists, creates, re-maps, tests and deletes its types. Each answers
// through the container's handler frame (entry line, success or error answer).
namespace orv::vek::plugin::filex {

using vek::filex::FileExchangeMapping;

// Asks the user for a folder, opening at the initial folder, for at most the seconds given (0:
// no limit); the chosen folder as UTF-8 text, empty when the user chose none.
using folder_dialog_t =
    std::function<std::string(const config::VekConfig&, const boost::filesystem::path&, unsigned int)>;

rest::HttpResponse handle_post_list_types(const config::VekConfig& config, const rest::HttpRequest& request,
                                          FileExchangeMapping& mapping);
rest::HttpResponse handle_post_list_type(const config::VekConfig& config, const rest::HttpRequest& request,
                                         FileExchangeMapping& mapping);
rest::HttpResponse handle_post_exists_type(const config::VekConfig& config, const rest::HttpRequest& request,
                                           FileExchangeMapping& mapping);
rest::HttpResponse handle_post_delete_type(const config::VekConfig& config, const rest::HttpRequest& request,
                                           FileExchangeMapping& mapping);
rest::HttpResponse handle_post_create_type(const config::VekConfig& config, const rest::HttpRequest& request,
                                           FileExchangeMapping& mapping, const folder_dialog_t& folderDialog);
rest::HttpResponse handle_post_create_type_dirs(const config::VekConfig& config, const rest::HttpRequest& request,
                                                FileExchangeMapping& mapping, const folder_dialog_t& folderDialog);
rest::HttpResponse handle_post_update_type(const config::VekConfig& config, const rest::HttpRequest& request,
                                           FileExchangeMapping& mapping, const folder_dialog_t& folderDialog);

}  // namespace orv::vek::plugin::filex
