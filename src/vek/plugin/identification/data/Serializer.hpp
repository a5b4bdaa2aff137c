#pragma once

#include <cpprest/json.h>

#include <string>

namespace orv::vek::ident {

// The identification request's body as text.
class Serializer {
public:
    // The required "challenge" (logged and refused as every required member); a value that is
    // not a string raises web::json::json_exception.
    static std::string parseClipboardInput(const web::json::value& json);
};

}  // namespace orv::vek::ident
