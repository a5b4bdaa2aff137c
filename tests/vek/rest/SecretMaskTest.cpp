/*
 * Checks that the log texts of requests and responses hide PINs, credentials and cardholder data
 * while everything else stays readable. Bodies are masked by member name at any depth, card
 * numbers by position, and command strings by their instruction byte. Masking works on a copy: the
 * request or response that was logged must still hold the real values afterwards, because those
 * are what gets processed. The expected texts list object members alphabetically, which is how the
 * JSON library serializes them here, not in input order.
 */
#include "vek/rest/SecretMask.hpp"

#include <gtest/gtest.h>

namespace {

namespace rest = orv::vek::rest;
using web::json::value;

TEST(SecretMask, SecretHeadersAndPinMembersAreMaskedAtAnyDepth)
{
    web::http::http_headers headers;
    // The header names are spelled in mixed case on purpose, since HTTP header names are
    // case-insensitive and the masking has to follow that.
    headers.add("authorization", "Bearer eyJhbGciOi");
    headers.add("X-Encrypted-Pin", "cipher-pin");
    headers.add("X-ENCRYPTED-CAN", "cipher-can");
    headers.add("X-Authentication-Token", "page-token");
    const value body = value::parse(R"({"pin":"1234","nested":{"PIN":"5678","pins":[1]},"list":[{"Pin":"9"}]})");
    const rest::HttpRequest request(web::uri("/v2/x?a=1"), web::uri("/?a=1"), "POST", headers, body);

    const value logged = value::parse(rest::request_log_text(request));
    // A member is masked when its whole name is "pin" in any case. "pins" only begins that way and
    // keeps its value.
    EXPECT_EQ(logged.at("body").serialize(), R"({"list":[{"Pin":"***"}],"nested":{"PIN":"***","pins":[1]},"pin":"***"})");
    for (const value& header : logged.at("headers").as_array()) {
        const std::string name = header.at("key").as_string();
        // The authentication token is the one header of the four that is logged in full.
        const std::string expected = name == "X-Authentication-Token" ? "page-token" : "***";
        EXPECT_EQ(header.at("value").as_string(), expected) << name;
    }
    EXPECT_EQ(logged.at("request-uri").as_string(), "/v2/x?a=1");
    // The request itself is left as it was.
    EXPECT_EQ(request.jsonBody().at("pin").as_string(), "1234");
    EXPECT_EQ(request.headers().find("Authorization")->second, "Bearer eyJhbGciOi");
}

TEST(SecretMask, ResponsesAndValuesWithoutSecretsAreUnchanged)
{
    const value body = value::parse(R"({"data":{"readers":[{"name":"r"}]},"success":true})");
    EXPECT_EQ(rest::mask_secrets(body), body);
    // The word "pin" as a value is no secret; only a member's name triggers the masking.
    EXPECT_EQ(rest::mask_secrets(value::string("pin")), value::string("pin"));
    const rest::HttpResponse response(200, value::parse(R"({"data":{"pin":"0000"}})"), {});
    EXPECT_EQ(rest::response_log_text(response), R"({"body":{"data":{"pin":"***"}},"headers":[],"status-code":200})");
}

TEST(SecretMask, CardholderDataShowTheEndsOfThePanAndNoName)
{
    const value answer = value::parse(
        R"({"data":{"application_data":{"pan":"5413330089010434","name":"DOE/JOHN","country":"BE"},)"
        R"("applications":[{"aid":"A0000000043060","label":"MAESTRO","priority":1}]},"success":true})");
    const rest::HttpResponse response(200, answer, {});
    const value logged = value::parse(rest::response_log_text(response)).at("body").at("data");
    // "name" is hidden here because it stands beside a "pan" in the same object.
    EXPECT_EQ(logged.at("application_data").serialize(), R"({"country":"BE","name":"***","pan":"541333******0434"})");
    EXPECT_EQ(logged.at("applications"), answer.at("data").at("applications"));
    EXPECT_EQ(response.jsonBody(), answer);

    // The first six and last four digits stay, with one star for each digit between: 19 digits
    // give 6 + 9 + 4, and 11 give 6 + 1 + 4. At 10 digits those ends would already show the whole
    // number, so every digit is starred.
    EXPECT_EQ(rest::masked_pan("6703444444444444449"), "670344*********4449");
    EXPECT_EQ(rest::masked_pan("12345678901"), "123456*8901");
    EXPECT_EQ(rest::masked_pan("1234567890"), "**********");
    EXPECT_EQ(rest::masked_pan(""), "");
    // A "name" alone (a file, a reader) is no cardholder's.
    const value reader = value::parse(R"({"name":"Virtual PCD 00 00","pinpad":false})");
    EXPECT_EQ(rest::mask_secrets(reader), reader);
}

TEST(SecretMask, PinCarryingCommandsShowTheirHeaderAndLcOnly)
{
    // In a raw command the first ten hex digits are the four header bytes and the length byte Lc;
    // what follows becomes "***". The masking does not depend on the data being well formed: fewer
    // bytes than Lc announces, or "zz", which is no hex at all, are hidden too.
    const struct {
        const char* body;
        const char* logged;
    } cases[] = {
        // Raw commands: VERIFY (20, 21), CHANGE REFERENCE DATA (24), RESET RETRY COUNTER (2C).
        {R"({"tx":"0020000108313233343FFFFFFF"})", R"({"tx":"0020000108***"})"},
        {R"({"tx":"00210001083132"})", R"({"tx":"0021000108***"})"},
        {R"({"tx":"002400011031323334"})", R"({"tx":"0024000110***"})"},
        {R"({"tx":"002c000108313233"})", R"({"tx":"002c000108***"})"},
        {R"([{"tx":"00A4040000"},{"tx":"0020000108zz"}])", R"([{"tx":"00A4040000"},{"tx":"0020000108***"}])"},
        // Without data there is nothing to hide; other instructions stay whole.
        {R"({"tx":"0020000100"})", R"({"tx":"0020000100"})"},
        {R"({"tx":"00B000001031323334"})", R"({"tx":"00B000001031323334"})"},
        // An APDU from fields: its data, when the instruction carries a PIN.
        {R"({"cla":"00","ins":"20","p1":"00","p2":"01","data":"3132333435"})",
         R"({"cla":"00","data":"***","ins":"20","p1":"00","p2":"01"})"},
        {R"({"cla":"00","ins":"0x2C","p1":"00","p2":"01","data":"31"})",
         R"({"cla":"00","data":"***","ins":"0x2C","p1":"00","p2":"01"})"},
        {R"({"cla":"00","ins":"B0","p1":"00","p2":"01","data":"31"})",
         R"({"cla":"00","data":"31","ins":"B0","p1":"00","p2":"01"})"},
        // An answer's exchange objects.
        {R"({"data":[{"tx":"002000010831323334","sw":"9000"}]})", R"({"data":[{"sw":"9000","tx":"0020000108***"}]})"},
    };
    for (const auto& c : cases) {
        // Both sides go through the same parse and serialize, so the order in which a case writes
        // its members does not matter.
        EXPECT_EQ(rest::mask_secrets(value::parse(c.body)).serialize(), value::parse(c.logged).serialize()) << c.body;
    }
    const rest::HttpResponse response(200, value::parse(R"({"data":{"tx":"0020000104313233"}})"), {});
    EXPECT_EQ(rest::response_log_text(response),
              R"({"body":{"data":{"tx":"0020000104***"}},"headers":[],"status-code":200})");
}

}  // namespace
