#pragma once

#include "vek/config/ServiceVersion.hpp"

#include <string>

namespace orv::vek::plugin {

using config::service_version;

// Who a built-in plug-in is: the texts its adapter answers.
struct PluginIdentity {
    const char* id;
    const char* name;
    const char* version;
};

// Every built-in plug-in, as the host lists and compares them.
namespace identity {
inline constexpr PluginIdentity info{"info", "Info", service_version};
inline constexpr PluginIdentity consent{"consent", "Consent", service_version};
inline constexpr PluginIdentity admin{"admin", "Admin", service_version};
inline constexpr PluginIdentity agent{"agent", "Agent", service_version};
inline constexpr PluginIdentity identification{"identification", "Identification", service_version};
inline constexpr PluginIdentity service{"service", "Service", service_version};
inline constexpr PluginIdentity card_readers{"card-readers", "Reader", service_version};
inline constexpr PluginIdentity beid{"beid", "BelgiumEid", "1.2.5"};
inline constexpr PluginIdentity file_exchange_internal{"file-exchange-internal", "FileExchangeInternal", "1.4.3"};
}  // namespace identity

// A plain plug-in class's identity answers, from its entry of the table.
template <const PluginIdentity& Identity>
class BuiltinIdentity {
public:
    std::string id() const { return Identity.id; }
    std::string name() const { return Identity.name; }
    std::string version() const { return Identity.version; }
};

}  // namespace orv::vek::plugin
