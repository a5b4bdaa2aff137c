/*
 * Checks the JSON form of the service configuration and of its network and consent parts, in both
 * directions. Exact texts pin the writer: keys are sorted and there are no blanks. The readers are
 * then fed complete, partial and wrong documents, which fixes the members that are required, those
 * that fall back to a default, and the kind of error raised. JSON faults surface as the library's
 * own exception, while an unknown run mode raises the framework's.
 */
#include "vek/config/VekConfig.hpp"

#include "framework/BasicException.hpp"
#include "support/ExceptionMessage.hpp"

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace orv::vek::config;

// Shared by the writer test and the defaults test, so a changed network default has to be changed
// here once. The keys stand in sorted order, as the writer emits them.
const std::string default_network_json =
    R"({"access_control_allow_credentials":"true","access_control_allow_headers":"Accept,Accept-Version,)"
    R"(Content-Length,Content-MD5,Content-Type,Date,apikey,Authorization,X-Consumer-JWT,X-Consumer-Username,)"
    R"(X-Authentication-Token,X-Encrypted-Pin,X-Encrypted-Can,X-Language-Code","access_control_allow_origin":"",)"
    R"("cache_control":"no-cache, no-store, must-revalidate"})";

// The message of the JSON library's error raised by `action`.
template <class Action>
std::string jsonError(Action&& action)
{
    // When the action raises nothing the result is "no error", which one test below compares
    // against.
    return orv::test::messageOf<web::json::json_exception>(action);
}

TEST(VekConfigJson, FreshServiceConfigurationText)
{
    const VekConfig config("https://localhost", 10443, 60, "uid-1", "/var/lib/MRD/Orvanta",
                           "/var/lib/MRD/Orvanta/cards.json");
    // Unset optional members are written as empty strings, an empty list or false; none is left
    // out. The certificate and key paths do not appear, since they are derived from the data path.
    EXPECT_EQ(to_json_string(config),
              R"({"application_data_path":"/var/lib/MRD/Orvanta","cert_name":"","cert_subject":"",)"
              R"("consent":{"containers":[],"enabled":false},"container_config_path":"","container_name":"",)"
              R"("exec_path":"","host":"https://localhost","network":)" +
                  default_network_json +
                  R"(,"port":10443,"run_mode":"server","smart_card_list_path":"/var/lib/MRD/Orvanta/cards.json",)"
                  R"("timeout":60,"uid":"uid-1"})");
}

TEST(VekConfigJson, RoundTripKeepsEveryFieldOutsideAscii)
{
    // The quotes in the card list path need escaping in JSON. The wide strings must become UTF-8
    // and return unchanged, including the key symbol, which lies outside the 16-bit range.
    VekConfig config("https://localhost", 10443, 45, "uid-ü", "/home/josé/.local/share/MRD/Orvanta",
                     "/home/josé/cartes \"€\".json", L"localhost, L=Zoë 🔑", L"Orvanta Key ✓");
    // From here each optional member gets a value other than its default, so a reader that skipped
    // one would be caught by the comparisons below.
    config.run_mode = run_mode_t::service;
    config.setConsentConfig({true, {"beid", "Ärzte"}});
    config.network = VekNetworkConfig("https://app.example", "false", "X-One,X-Two", "no-store");
    config.setContainerConfigPath("/home/josé/plugins/émv/1.2.3/config.json");
    config.setContainerName("émv");
    config.setExecPath("/opt/orvanta/bin/vek-service");

    const std::string text = to_json_string(config);
    EXPECT_NE(text.find("josé"), std::string::npos) << "UTF-8 text is written as is: " << text;

    const VekConfig read = config_from_json(text);
    EXPECT_EQ(read.getUid(), config.getUid());
    EXPECT_EQ(read.getHost(), config.getHost());
    EXPECT_EQ(read.getPort(), 10443);
    EXPECT_EQ(read.getTimeout(), 45);
    EXPECT_EQ(read.getApplicationDataPath(), config.getApplicationDataPath());
    EXPECT_EQ(read.getSmartCardListPath(), config.getSmartCardListPath());
    // These two paths are not in the JSON. They match only because the reader rebuilds them from
    // application_data_path.
    EXPECT_EQ(read.getCertificatePath(), config.getCertificatePath());
    EXPECT_EQ(read.getKeyPath(), config.getKeyPath());
    EXPECT_EQ(read.getCertSubject(), config.getCertSubject());
    EXPECT_EQ(read.getCertName(), config.getCertName());
    EXPECT_EQ(read.run_mode, run_mode_t::service);
    EXPECT_TRUE(read.getConsentConfig().enabled);
    EXPECT_EQ(read.getConsentConfig().containers, config.getConsentConfig().containers);
    EXPECT_EQ(read.network.access_control_allow_origin, "https://app.example");
    EXPECT_EQ(read.network.access_control_allow_credentials, "false");
    EXPECT_EQ(read.network.access_control_allow_headers, "X-One,X-Two");
    EXPECT_EQ(read.network.cache_control, "no-store");
    EXPECT_EQ(read.getContainerConfigPath(), config.getContainerConfigPath());
    EXPECT_EQ(read.getContainerName(), "émv");
    EXPECT_EQ(read.getExecPath(), config.getExecPath());
    // Writing the read configuration again compares all written members at once, including one
    // that a later change adds to the writer but forgets in the reader.
    EXPECT_EQ(to_json_string(read), text);
}

TEST(VekConfigJson, ReaderAppliesDefaultsForOptionalMembers)
{
    // Holds just the nine required members; consent, network, the two container members and
    // exec_path are left out.
    const VekConfig read = config_from_json(
        R"({"uid":"u","host":"https://localhost","port":1,"timeout":2,"smart_card_list_path":"/c",)"
        R"("application_data_path":"/d","cert_subject":"","cert_name":"","run_mode":"client"})");
    EXPECT_EQ(read.run_mode, run_mode_t::client);
    EXPECT_FALSE(read.getConsentConfig().enabled);
    EXPECT_TRUE(read.getConsentConfig().containers.empty());
    // Compares the four network defaults in one step through their written form.
    EXPECT_EQ(network_config_to_json(read.network), default_network_json);
    EXPECT_TRUE(read.getContainerConfigPath().empty());
    EXPECT_TRUE(read.getContainerName().empty());
    EXPECT_TRUE(read.getExecPath().empty());
    // Derived by appending the file name to the data path: "/d" gives "/d/orvanta.crt".
    EXPECT_EQ(read.getCertificatePath(), "/d/orvanta.crt");
}

TEST(VekConfigJson, ReaderRefusesMissingOrWrongMembers)
{
    const std::string complete =
        R"({"uid":"u","host":"h","port":1,"timeout":2,"smart_card_list_path":"/c",)"
        R"("application_data_path":"/d","cert_subject":"","cert_name":"","run_mode":"server"})";
    for (const char* key : {"uid", "host", "port", "timeout", "smart_card_list_path", "application_data_path",
                            "cert_subject", "cert_name", "run_mode"}) {
        // Parsed afresh in each round, so exactly one member is missing at a time and the error
        // can be tied to that key.
        web::json::value json = web::json::value::parse(complete);
        json.erase(key);
        EXPECT_EQ(jsonError([&] { config_from_json(json.serialize()); }), "Key not found") << key;
    }
    web::json::value wrongType = web::json::value::parse(complete);
    // A port given as text is not converted, even when it holds digits. Only the type of the error
    // is checked here, not its wording.
    wrongType["port"] = web::json::value::string("10443");
    EXPECT_NE(jsonError([&] { config_from_json(wrongType.serialize()); }), "no error");

    web::json::value capital = web::json::value::parse(complete);
    // The value is a proper JSON string, so the JSON library has no complaint; the run mode lookup
    // refuses it because letter case counts.
    capital["run_mode"] = web::json::value::string("Service");
    EXPECT_THROW(config_from_json(capital.serialize()), framework::InvalidArgumentException);

    EXPECT_THROW(config_from_json("{"), web::json::json_exception);
}

TEST(NetworkConfigJson, ReaderKeepsDefaultsOfMissingKeys)
{
    // One input with the network values expected from it. The allowed headers have no column
    // because no row sets them, so they must keep their default in each case.
    struct Case {
        const char* text;
        const char* origin;
        const char* credentials;
        const char* cacheControl;
    };
    // An array or null counts as an object without keys and gives the defaults. A key that is
    // present replaces its default even when its value is empty: with "cache_control":"" the
    // result is an empty text, not the no-cache rule.
    const Case cases[] = {
        {"{}", "", "true", "no-cache, no-store, must-revalidate"},
        {"[]", "", "true", "no-cache, no-store, must-revalidate"},
        {"null", "", "true", "no-cache, no-store, must-revalidate"},
        {R"({"cache_control":""})", "", "true", ""},
        {R"({"access_control_allow_origin":"https://a.example","access_control_allow_credentials":"false"})",
         "https://a.example", "false", "no-cache, no-store, must-revalidate"},
    };
    for (const Case& c : cases) {
        const VekNetworkConfig network = network_config_from_json(c.text);
        EXPECT_EQ(network.access_control_allow_origin, c.origin) << c.text;
        EXPECT_EQ(network.access_control_allow_credentials, c.credentials) << c.text;
        EXPECT_EQ(network.access_control_allow_headers, default_access_control_allow_headers) << c.text;
        EXPECT_EQ(network.cache_control, c.cacheControl) << c.text;
    }
}

TEST(NetworkConfigJson, ReaderRefusesNonStringsAndBrokenText)
{
    // A missing key is harmless, but a key with the wrong type is an error and is not replaced by
    // the default.
    EXPECT_EQ(jsonError([] { network_config_from_json(R"({"access_control_allow_origin":5})"); }), "not a string");
    EXPECT_THROW(network_config_from_json("{\"cache_control\":"), web::json::json_exception);
}

TEST(NetworkConfigJson, WriterRoundTrip)
{
    const VekNetworkConfig network("*", "true", "X-A", "private");
    EXPECT_EQ(network_config_to_json(network),
              R"({"access_control_allow_credentials":"true","access_control_allow_headers":"X-A",)"
              R"("access_control_allow_origin":"*","cache_control":"private"})");
    // Reads the writer's own output, so the two sides must agree on the key names.
    const VekNetworkConfig read = network_config_from_json(network_config_to_json(network));
    EXPECT_EQ(read.access_control_allow_origin, "*");
    EXPECT_EQ(read.cache_control, "private");
}

TEST(ConsentConfigJson, WriterAndReader)
{
    EXPECT_EQ(consent_config_to_json({}), R"({"containers":[],"enabled":false})");
    EXPECT_EQ(consent_config_to_json({true, {"all", "beid"}}), R"({"containers":["all","beid"],"enabled":true})");

    const VekConsentConfig read = consent_config_from_json(R"({"enabled":true,"containers":["beid","émv"]})");
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.containers, (std::vector<std::string>{"beid", "émv"}));
    // Only "enabled" is required; without "containers" the list is empty. The next check shows the
    // opposite case failing.
    EXPECT_TRUE(consent_config_from_json(R"({"enabled":false})").containers.empty());
    EXPECT_EQ(jsonError([] { consent_config_from_json(R"({"containers":[]})"); }), "Key not found");
    EXPECT_EQ(jsonError([] { consent_config_from_json(R"({"enabled":"yes"})"); }), "not a boolean");
    // The type is checked for the list's elements too, so a number among the names raises instead
    // of being skipped.
    EXPECT_EQ(jsonError([] { consent_config_from_json(R"({"enabled":true,"containers":[1]})"); }), "not a string");
}

}  // namespace
