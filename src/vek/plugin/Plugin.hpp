#pragma once

#include "vek/plugin/detail/PluginAdapter.hpp"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace orv::vek::plugin {

// The move-only owner of one live plug-in, built-in or a container. Destroying it destroys
// the plug-in and with it its listeners.
class Plugin {
public:
    template <class T, std::enable_if_t<!std::is_same_v<std::decay_t<T>, Plugin>, int> = 0>
    explicit Plugin(T plugin) : impl_(std::make_unique<detail::PluginAdapter<T>>(std::move(plugin)))
    {
    }

    Plugin(Plugin&&) noexcept = default;
    Plugin& operator=(Plugin&&) noexcept = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    ~Plugin() = default;

    std::string id() const { return impl_->id(); }
    std::string name() const { return impl_->name(); }
    std::string version() const { return impl_->version(); }

private:
    std::unique_ptr<detail::IPlugin> impl_;
};

}  // namespace orv::vek::plugin
