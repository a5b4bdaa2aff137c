// The EMV routes' JSON: the bodies pages send and the forms the card's records take.
#include "vek/rest/VekRestUtils.hpp"
#include "vek/plugin/emv/data/VekEmvSerializer.hpp"

#include "support/ExceptionMessage.hpp"
#include "support/HexBytes.hpp"
#include "support/LogRecorder.hpp"
#include "support/TempDataFolder.hpp"

#include <gtest/gtest.h>

namespace {

using framework::memory::ByteBuffer;
using orv::test::hex;
using orv::test::messageOf;
using orv::vek::config::run_mode_t;
using orv::vek::config::VekConfig;
using orv::vek::plugin::emv::Serializer;
using web::json::value;

VekConfig config_for(run_mode_t mode)
{
    VekConfig config("https://localhost", 10443, 60, "0a1b", "/var/lib/MRD/Orvanta", "/opt/smartcard_list.txt",
                     L"CN=orvanta", L"Orvanta Key");
    // Only the run mode differs between the configurations, so a different result for the same
    // body comes from the mode alone.
    config.run_mode = mode;
    return config;
}

// The code the listener answers for what the action raises.
int code_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        // Uses the same mapping as the REST layer, so the tables below hold the codes a page would
        // get and not exception types.
        return static_cast<int>(orv::vek::rest::error_code_for(e));
    }
    // No expected code in the tables is 0, so a body that is wrongly accepted fails the
    // comparison.
    return 0;
}

TEST(VekEmvSerializerTest, CertificateBodyNamesAnAidOfFiveToSixteenBytesInEitherCase)
{
    // The unknown member x is ignored, and lower-case digits give the same bytes as upper-case
    // ones.
    EXPECT_EQ(Serializer::parsePublicKeyCertificateInput(value::parse(R"({"aid":"a0000000043060","x":1})")).aid,
              hex("A0000000043060"));
    EXPECT_EQ(Serializer::parsePublicKeyCertificateInput(value::parse(R"({"aid":"A000000004"})")).aid, hex("A000000004"));
    // 32 digits make 16 bytes, the longest AID accepted, as the ten digits above make 5 bytes, the
    // shortest.
    EXPECT_EQ(Serializer::parsePublicKeyCertificateInput(value::parse(R"({"aid":"A0000000041010A0000000041010AB01"})"))
                  .aid.size(),
              16u);

    // The lengths lie just past the limits or cannot be split into bytes: 6 digits are 3 bytes, 34
    // digits are 17 bytes, and 11 digits leave half a byte over. A member of the wrong type
    // answers 800, while a missing one, a bad value or a body that is no object answers 801.
    // Member names are case-sensitive, so AID counts as missing.
    const struct {
        const char* body;
        int code;
    } refused[] = {
        {R"({"aid":"A00000"})", 801},
        {R"({"aid":""})", 801},
        {R"({"aid":"A0000000041010A0000000041010AB0102"})", 801},
        {R"({"aid":"A0000000041"})", 801},
        {R"({"aid":"A00000000G1010"})", 801},
        {R"({"aid":41010})", 800},
        {R"({"AID":"A0000000041010"})", 801},
        {R"([])", 801},
        {R"(null)", 801},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(code_of([&] { Serializer::parsePublicKeyCertificateInput(value::parse(c.body)); }), c.code);
    }
}

TEST(VekEmvSerializerTest, AMissingMemberIsNamedInTheLogOnly)
{
    // The recorder has to exist before the calls, as it can only hold what is logged while it is
    // alive.
    orv::test::LogRecorder log;
    // The caller gets the same general message whichever member is missing, and only the log names
    // it. Each body leaves out one of the two required members.
    EXPECT_EQ(messageOf<framework::InvalidArgumentException>(
                  [] { Serializer::parseVerifyPinInput(config_for(run_mode_t::client), value::parse(R"({"os_dialog":true})")); }),
              "A required parameter is missing.");
    EXPECT_TRUE(log.contains(framework::logging::error, "JSON field \"pinpad\" not found in input data"));
    EXPECT_EQ(messageOf<framework::InvalidArgumentException>(
                  [] { Serializer::parseVerifyPinInput(config_for(run_mode_t::client), value::parse(R"({"pinpad":true})")); }),
              "A required parameter is missing.");
    EXPECT_TRUE(log.contains(framework::logging::error, "JSON field \"os_dialog\" not found in input data"));
}

TEST(VekEmvSerializerTest, PinBodyInTheAgentsTakesThePinAsSent)
{
    // In both of these modes a plain PIN is taken unchanged, and a PIN sent together with pinpad
    // true is not refused at this stage.
    for (const auto mode : {run_mode_t::client, run_mode_t::service}) {
        const auto input = Serializer::parseVerifyPinInput(
            config_for(mode), value::parse(R"({"pin":"1234","pinpad":true,"os_dialog":false})"));
        ASSERT_TRUE(input.pin);
        EXPECT_EQ(*input.pin, "1234");
        EXPECT_TRUE(input.pinpad);
        EXPECT_FALSE(input.os_dialog);
    }
    const auto withoutPin = Serializer::parseVerifyPinInput(config_for(run_mode_t::client),
                                                            value::parse(R"({"pinpad":false,"os_dialog":true})"));
    // A PIN that was left out and an empty one stay distinct: the first leaves the optional unset,
    // the second sets it to an empty string.
    EXPECT_FALSE(withoutPin.pin);
    EXPECT_TRUE(withoutPin.os_dialog);
    const auto emptyPin = Serializer::parseVerifyPinInput(config_for(run_mode_t::client),
                                                          value::parse(R"({"pin":"","pinpad":false,"os_dialog":false})"));
    ASSERT_TRUE(emptyPin.pin);
    EXPECT_TRUE(emptyPin.pin->empty());
}

TEST(VekEmvSerializerTest, PinBodyOfTheWrongTypesOrAPlainPinToTheService)
{
    orv::test::TempDataFolder data;
    // The first three cases have a member of the wrong type and answer 800, with no conversion
    // from "true" or 1 to a boolean. In server mode the PIN must be Base64 of a ciphertext: the
    // five characters of 12345 are no whole Base64 text and answer 801, while 1234 decodes to
    // three bytes that cannot be decrypted and answers 206.
    const struct {
        const char* body;
        run_mode_t mode;
        int code;
    } cases[] = {
        {R"({"pinpad":"true","os_dialog":false})", run_mode_t::client, 800},
        {R"({"pinpad":false,"os_dialog":1})", run_mode_t::client, 800},
        {R"({"pin":1234,"pinpad":false,"os_dialog":false})", run_mode_t::client, 800},
        // The service takes only a PIN encrypted for its certificate.
        {R"({"pin":"12345","pinpad":false,"os_dialog":false})", run_mode_t::server, 801},
        {R"({"pin":"1234","pinpad":false,"os_dialog":false})", run_mode_t::server, 206},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(code_of([&] { Serializer::parseVerifyPinInput(config_for(c.mode), value::parse(c.body)); }), c.code);
    }
}

TEST(VekEmvSerializerTest, RecordsTakeTheirJsonForms)
{
    // The AID is written in upper case whatever the input was. The priorities 0 and 255 are the
    // ends of a byte, so 255 must not come out as -1.
    const std::vector<emv::datamodel::ApplicationInfo> applications{
        {hex("a0000000043060"), "MAESTRO", 0}, {hex("D056000666111010"), "BANCONTACT", 255}};
    EXPECT_EQ(Serializer::serialize(applications).serialize(),
              R"([{"aid":"A0000000043060","label":"MAESTRO","priority":0},)"
              R"({"aid":"D056000666111010","label":"BANCONTACT","priority":255}])");
    // No applications must give an empty array and not null, so that a page can loop over the
    // answer without a special case.
    EXPECT_EQ(Serializer::serialize(std::vector<emv::datamodel::ApplicationInfo>{}).serialize(), "[]");

    emv::datamodel::ApplicationData data;
    data.pan = "5413330089010434";
    data.name = "DOE/JOHN";
    data.country = "BE";
    const value json = Serializer::serialize(data);
    EXPECT_EQ(json.at("pan").as_string(), "5413330089010434");
    EXPECT_EQ(json.at("name").as_string(), "DOE/JOHN");
    EXPECT_EQ(json.at("effective_date").as_string(), "");
    // Fields that were never set still appear as empty strings: pan, name, effective_date and the
    // four keys below make seven.
    EXPECT_EQ(json.size(), 7u);
    for (const char* key : {"expiration_date", "country", "country_code", "language"}) {
        EXPECT_TRUE(json.has_string_field(key)) << key;
    }

    // The bytes 01 02 FF become AQL/, which shows the standard alphabet with its slash left
    // unescaped in the JSON. The single byte 03 becomes Aw== with its padding, and an empty
    // remainder stays an empty string.
    const emv::datamodel::PublicKeyCertificate certificate{hex("0102FF"), hex("03"), {}};
    EXPECT_EQ(Serializer::serialize(certificate).serialize(), R"({"data":"AQL/","exponent":"Aw==","remainder":""})");
}

}  // namespace
