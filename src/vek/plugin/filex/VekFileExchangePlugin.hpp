#pragma once

#include "vek/plugin/PluginIdentity.hpp"
#include "vek/rest/VekRestListener.hpp"

#include <cstddef>
#include <vector>

namespace orv::vek {
class VekRegistry;
}
namespace orv::vek::config {
class VekConfig;
}

namespace orv::vek::filex {

// Longest file a page may download into the user's folders.
constexpr std::size_t max_download_bytes = std::size_t(16) << 30;

// The service's own front end of the file-exchange container: it carries the bytes of a file
// from a page into the user's folders (POST .../file-exchange-v1-4-3/download, a multipart form
// read as it arrives) and from them to a page (POST .../upload), after asking the container where
// the file goes or lies; on request it notifies the user in the page's language.
class FileExchangePlugin : public plugin::BuiltinIdentity<plugin::identity::file_exchange_internal> {
public:
    explicit FileExchangePlugin(const VekRegistry& registry);

private:
    std::vector<rest::RestListener> listeners_;
};

// The process configuration completed for the container: when it names no container
// configuration, the container's "config.json" in application_data_path/plugins/file-exchange/
// 1.4.3 (where deployment puts it) when that file exists.
config::VekConfig make_container_config(const config::VekConfig& config);

}  // namespace orv::vek::filex
