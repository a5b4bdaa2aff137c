#pragma once

#include "vek/filex/FileExchangeMapping.hpp"
#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/HttpResponse.hpp"

namespace orv::vek::config {
class VekConfig;
}

// The routes that act on single files and folders below the roots of an entity's types: copy,
// move and rename a file, make a folder, test for a file, report access rights. Every path is
// built from a type's root and the page's names, confined below that root.
namespace orv::vek::plugin::filex {

using vek::filex::FileExchangeMapping;

rest::HttpResponse handle_post_exists_file(const config::VekConfig& config, const rest::HttpRequest& request,
                                           FileExchangeMapping& mapping);
rest::HttpResponse handle_post_access_mode(const config::VekConfig& config, const rest::HttpRequest& request,
                                           FileExchangeMapping& mapping);
rest::HttpResponse handle_post_create_dir(const config::VekConfig& config, const rest::HttpRequest& request,
                                          FileExchangeMapping& mapping);
rest::HttpResponse handle_post_copy_file(const config::VekConfig& config, const rest::HttpRequest& request,
                                         FileExchangeMapping& mapping);
rest::HttpResponse handle_post_move_file(const config::VekConfig& config, const rest::HttpRequest& request,
                                         FileExchangeMapping& mapping);
rest::HttpResponse handle_post_rename_file(const config::VekConfig& config, const rest::HttpRequest& request,
                                           FileExchangeMapping& mapping);

}  // namespace orv::vek::plugin::filex
