#pragma once

#include <cstdint>
#include <string>

namespace orv::vek::admin {

// A web-socket endpoint that the administration server registers; held in memory only.
struct WebSocketInfo {
    std::string name;
    std::int32_t port = 0;
};

}  // namespace orv::vek::admin
