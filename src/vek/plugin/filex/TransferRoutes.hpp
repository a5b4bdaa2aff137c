#pragma once

#include "vek/plugin/filex/TypeRoutes.hpp"

// The two routes the service's own front end asks before it carries a file's bytes: where a file
// from a page goes (its folders prepared, the type mapped through the folder dialog on request),
// and where a file for a page lies. Neither reads or writes the file.
namespace orv::vek::plugin::filex {

rest::HttpResponse handle_post_download(const config::VekConfig& config, const rest::HttpRequest& request,
                                        FileExchangeMapping& mapping, const folder_dialog_t& folderDialog);
rest::HttpResponse handle_post_upload(const config::VekConfig& config, const rest::HttpRequest& request,
                                      FileExchangeMapping& mapping);

}  // namespace orv::vek::plugin::filex
