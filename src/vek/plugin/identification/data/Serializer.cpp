/*
 * Takes the challenge from the request body as it stands, an empty string included.
 */
#include "vek/plugin/identification/data/Serializer.hpp"

#include "vek/rest/JsonFields.hpp"

namespace orv::vek::ident {

std::string Serializer::parseClipboardInput(const web::json::value& json)
{
    return rest::required_field(json, "challenge").as_string();
}

}  // namespace orv::vek::ident
