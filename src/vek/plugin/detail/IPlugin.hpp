#pragma once

#include <string>

namespace orv::vek::plugin::detail {

// What the host asks of every plug-in it keeps: who it is. The plug-in does its work
// through the members it opens when it is constructed.
class IPlugin {
public:
    virtual ~IPlugin() = default;
    virtual std::string id() const = 0;
    virtual std::string name() const = 0;
    virtual std::string version() const = 0;
};

}  // namespace orv::vek::plugin::detail
