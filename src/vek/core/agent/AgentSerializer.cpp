/*
 * Converts agent records and registration answers to JSON and back. An agent's record travels
 * through serialize and parseAgentInfo, and the answer returns through the other serialize and
 * parseRegistrationAnswer, so the key names in each pair must stay the same. Required values are
 * read through one helper, which gives missing keys a uniform log line and exception.
 */
#include "vek/core/agent/AgentSerializer.hpp"

#include "framework/BasicException.hpp"
#include "framework/logging/Log.hpp"

namespace orv::vek::agent {
namespace {

using web::json::value;

const value& field(const value& json, const char* key)
{
    // Input that is not an object, such as an array or null, is treated like a missing key. The
    // returned reference points into the caller's JSON and is valid only as long as that value.
    if (!json.is_object() || !json.has_field(key)) {
        FRAMEWORK_LOG(framework::logging::channel_core, framework::logging::error,
                      "JSON field \"" << key << "\" not found in input data");
        FRAMEWORK_THROW(framework::InvalidArgumentException("A required parameter is missing."));
    }
    return json.at(key);
}

}  // namespace

AgentInfo Serializer::parseAgentInfo(const value& json)
{
    // Each field is read in its own statement, which fixes the order of the checks: if both "type"
    // and "port" are missing, "type" is the one logged. "last_update" is not read, since the
    // constructor stamps the current time.
    const agent_type_t type = agent_type_from_string(field(json, "type").as_string());
    // A number with a fraction is truncated.
    const auto port = static_cast<std::uint32_t>(field(json, "port").as_double());
    std::string hostname = field(json, "hostname").as_string();
    std::string username = field(json, "username").as_string();
    std::string challenge = field(json, "challenge").as_string();
    return AgentInfo(type, port, std::move(hostname), std::move(username), std::move(challenge));
}

RetrieveAgentInput Serializer::parseRetrieveAgentInput(const value& json)
{
    return RetrieveAgentInput{field(json, "username").as_string()};
}

RegistrationAnswer Serializer::parseRegistrationAnswer(const value& data)
{
    std::string challenge = field(data, "challenge").as_string();
    const auto interval = static_cast<unsigned int>(field(data, "interval").as_number().to_uint32());
    return {std::move(challenge), interval};
}

value Serializer::serialize(const AgentInfo& info)
{
    // Extends the page form, so a field added there is also sent at registration. The challenge is
    // added only here.
    value json = serializeForPage(info);
    json["challenge"] = value::string(info.challenge());
    return json;
}

value Serializer::serialize(const RegistrationAnswer& answer)
{
    value json = value::object();
    json["challenge"] = value::string(answer.first);
    json["interval"] = value::number(answer.second);
    return json;
}

value Serializer::serializeForPage(const AgentInfo& info)
{
    // Pages receive this object as it is, so nothing secret may be added to it.
    value json = value::object();
    json["type"] = value::string(agent_type_to_string(info.type()));
    json["port"] = value::number(info.port());
    json["hostname"] = value::string(info.hostname());
    json["username"] = value::string(info.username());
    json["last_update"] = value::string(to_iso_local_time(info.lastUpdate()));
    return json;
}

value Serializer::serializeForPage(const std::vector<AgentInfo>& infos)
{
    // The array gets its full size first, so the loop assigns to existing elements and keeps the
    // input order; an empty vector gives an empty array.
    value list = value::array(infos.size());
    for (std::size_t i = 0; i < infos.size(); ++i) {
        list[i] = serializeForPage(infos[i]);
    }
    return list;
}

}  // namespace orv::vek::agent
