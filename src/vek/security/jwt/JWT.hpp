#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <cpprest/json.h>

namespace orv::vek::security {

// A token split into its decoded parts.
struct JWT {
    web::json::value header;
    web::json::value payload;
    framework::memory::ByteBuffer signature;
};

}  // namespace orv::vek::security
