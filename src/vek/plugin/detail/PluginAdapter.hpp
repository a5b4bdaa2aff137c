#pragma once

#include "vek/plugin/detail/IPlugin.hpp"

#include <string>
#include <utility>

namespace orv::vek::plugin::detail {

// Holds a plain plug-in class by value and answers the identity questions for it, so that
// plug-in classes need no base class of their own.
template <class T>
class PluginAdapter final : public IPlugin {
public:
    explicit PluginAdapter(T plugin) : plugin_(std::move(plugin)) {}

    std::string id() const override { return plugin_.id(); }
    std::string name() const override { return plugin_.name(); }
    std::string version() const override { return plugin_.version(); }

private:
    T plugin_;
};

}  // namespace orv::vek::plugin::detail
