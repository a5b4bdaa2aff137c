#pragma once

namespace orv::vek::config {

// The version of the service, logged at start and carried by its built-in plug-ins.
inline constexpr char service_version[] = "2.0.9";

}  // namespace orv::vek::config
