#pragma once

#include "vek/filex/FileExchangeMapping.hpp"
#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/HttpResponse.hpp"

namespace orv::vek::config {
class VekConfig;
}

// The routes that read a type's folders without changing them: listings of one folder or of all
// roots of an entity, sorted by path and cut into pages, one file's description, and a count.
// Only names are kept for a listing; the status of an entry is read for the answered page only,
// and an entry whose link leads out of its root is left out of the page.
namespace orv::vek::plugin::filex {

using vek::filex::FileExchangeMapping;

rest::HttpResponse handle_post_list_type_content(const config::VekConfig& config, const rest::HttpRequest& request,
                                                 FileExchangeMapping& mapping);
rest::HttpResponse handle_post_list_content(const config::VekConfig& config, const rest::HttpRequest& request,
                                            FileExchangeMapping& mapping);
rest::HttpResponse handle_post_file_info(const config::VekConfig& config, const rest::HttpRequest& request,
                                         FileExchangeMapping& mapping);
rest::HttpResponse handle_post_file_count(const config::VekConfig& config, const rest::HttpRequest& request,
                                          FileExchangeMapping& mapping);

}  // namespace orv::vek::plugin::filex
