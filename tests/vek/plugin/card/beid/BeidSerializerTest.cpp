// The JSON of the eID routes: the inputs read from request bodies, the documents of the card's
// records and the filter words of a query.
#include "vek/plugin/card/beid/BelgiumEidCardUtils.hpp"
#include "vek/plugin/card/beid/data/Serializer.hpp"

#include "support/ExceptionMessage.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace orv::vek::card::beid;
using framework::InvalidArgumentException;
using framework::memory::ByteBuffer;
using orv::test::messageOf;

// Text that is not valid JSON throws json_exception here, before any parser runs. A body in a test
// that expects json_exception must therefore be well formed, or the test would pass without
// reaching the serializer.
web::json::value json(const std::string& text)
{
    return web::json::value::parse(text);
}

// A sign body and what it reads as: the algorithm, the hash and the PIN, or the refusal.
struct SignCase {
    // In a row with a refusal, the algorithm, dataHex and pin columns are fillers that are not
    // compared.
    const char* body;
    beid::mapping::algorithm_reference_t algorithm;
    const char* dataHex;
    std::optional<std::string> pin;
    const char* refusal;
};

// The data member is base64, so "AQI=" must arrive as the bytes 01 02, and empty data is accepted
// as an empty buffer. The algorithm words match exactly: "sha256" is read, "SHA256" and "sha-1"
// are refused. A body that is a bare string or null counts as one with a missing parameter and
// raises no JSON type error.
TEST(BeidSerializer, SignBodiesReadAsTheirInputsOrAreRefused)
{
    const SignCase cases[] = {
        {R"({"algorithm_reference":"md5","data":"AQI="})", beid::mapping::md5, "0102", std::nullopt, nullptr},
        {R"({"algorithm_reference":"sha1","data":"AQI=","pin":"1234","other":1})", beid::mapping::sha1, "0102",
         "1234", nullptr},
        {R"({"algorithm_reference":"sha256","data":"","pin":""})", beid::mapping::sha256, "", "", nullptr},
        {R"({"algorithm_reference":"sha512","data":"AQI="})", beid::mapping::sha512, "0102", std::nullopt, nullptr},
        {R"({"data":"AQI="})", beid::mapping::md5, "", std::nullopt, "A required parameter is missing."},
        {R"({"algorithm_reference":"sha1"})", beid::mapping::md5, "", std::nullopt, "A required parameter is missing."},
        {R"("sha1")", beid::mapping::md5, "", std::nullopt, "A required parameter is missing."},
        {"null", beid::mapping::md5, "", std::nullopt, "A required parameter is missing."},
        {R"({"algorithm_reference":"SHA256","data":"AQI="})", beid::mapping::md5, "", std::nullopt,
         "The algorithm reference is invalid."},
        {R"({"algorithm_reference":"sha-1","data":"AQI="})", beid::mapping::md5, "", std::nullopt,
         "The algorithm reference is invalid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        if (c.refusal != nullptr) {
            // Refusals are checked through parseSignInput alone; the accepted rows below go
            // through both parsers.
            EXPECT_EQ(messageOf<InvalidArgumentException>([&] { Serializer::parseSignInput(json(c.body)); }),
                      c.refusal);
            continue;
        }
        // The same body must read alike as a sign and as an authenticate request. The cast gives
        // both results one type, which the braced list needs.
        for (const SignInput& input : {Serializer::parseSignInput(json(c.body)),
                                       static_cast<SignInput>(Serializer::parseAuthenticateInput(json(c.body)))}) {
            EXPECT_EQ(input.algorithm, c.algorithm);
            EXPECT_EQ(input.data.toHexString(), c.dataHex);
            // An absent PIN and an empty one are different: the "md5" row expects no value, the
            // "sha256" row a value holding "". The assertion also guards the dereference below,
            // and its failure ends the whole test, not just this row.
            ASSERT_EQ(input.pin.has_value(), c.pin.has_value());
            if (c.pin) {
                EXPECT_EQ(input.pin->str(), *c.pin);
            }
        }
    }
}

// A member that is present with the wrong JSON type surfaces as json_exception, not as the
// InvalidArgumentException used for missing or unknown values. "**" has the right type but is no
// base64, so the decoder's own exception comes through.
TEST(BeidSerializer, ValuesOfTheWrongTypeOrEncodingRaiseTheirOwnErrors)
{
    EXPECT_THROW(Serializer::parseSignInput(json(R"({"algorithm_reference":"sha1","data":12})")),
                 web::json::json_exception);
    EXPECT_THROW(Serializer::parseSignInput(json(R"({"algorithm_reference":1,"data":"AQI="})")),
                 web::json::json_exception);
    EXPECT_THROW(Serializer::parseVerifyPinInput(json(R"({"private_key_reference":"authentication","pin":4})")),
                 web::json::json_exception);
    EXPECT_THROW(Serializer::parseSignInput(json(R"({"algorithm_reference":"sha1","data":"**"})")),
                 framework::memory::InvalidBase64StringException);
}

TEST(BeidSerializer, VerifyPinBodiesNameOneOfTheTwoKeys)
{
    const auto authentication = Serializer::parseVerifyPinInput(json(R"({"private_key_reference":"authentication"})"));
    // The words map to the key reference bytes, 0x82 for "authentication" and 0x83 for
    // "non-repudiation". The PIN is optional for both.
    EXPECT_EQ(authentication.privateKeyReference, 0x82);
    EXPECT_FALSE(authentication.pin);
    const auto nonRepudiation =
        Serializer::parseVerifyPinInput(json(R"({"private_key_reference":"non-repudiation","pin":"0000"})"));
    EXPECT_EQ(nonRepudiation.privateKeyReference, 0x83);
    ASSERT_TRUE(nonRepudiation.pin);
    EXPECT_EQ(nonRepudiation.pin->str(), "0000");
    EXPECT_EQ(messageOf<InvalidArgumentException>(
                  [] { Serializer::parseVerifyPinInput(json(R"({"private_key_reference":"signing"})")); }),
              "The private key reference is invalid.");
    // The PIN cannot stand in for the key: a body with only a PIN is still incomplete.
    EXPECT_EQ(messageOf<InvalidArgumentException>([] { Serializer::parseVerifyPinInput(json(R"({"pin":"1"})")); }),
              "A required parameter is missing.");
}

// Builds tag, one length byte, then the characters: tlv(2, "1000") gives 02 04 31 30 30 30. The
// cast cuts the length to eight bits, so a value must stay below 256 bytes; one of exactly 256
// would be written with length 0.
ByteBuffer tlv(std::uint8_t tag, const std::string& value)
{
    return ByteBuffer{tag, static_cast<std::uint8_t>(value.size())}.append(ByteBuffer(value.begin(), value.end()));
}

TEST(BeidSerializer, AnIdentityRecordWithoutItsOptionalTagsStillHasEveryKey)
{
    // Tag 0 with the single byte 2 is what the document later shows as version 2.
    ByteBuffer bytes = ByteBuffer{0x00, 0x01, 0x02};
    for (std::uint8_t tag = 1; tag <= 7; ++tag) {
        // Tag 2 holds raw bytes, which the document shows as the hex text "01AB". The other tags
        // carry their own number as text, "t1" to "t7", so a value read from the wrong tag shows
        // up at once.
        bytes.append(tag == 2 ? ByteBuffer{0x02, 0x02, 0x01, 0xAB} : tlv(tag, "t" + std::to_string(tag)));
    }
    const beid::datamodel::RnData record(bytes);
    const auto document = Serializer::serialize(record, ByteBuffer{0xFF});

    EXPECT_EQ(document.at("chip_number").as_string(), "01AB");
    EXPECT_EQ(document.at("card_number").as_string(), "t1");
    EXPECT_EQ(document.at("name").as_string(), "t7");
    EXPECT_EQ(document.at("version"), web::json::value::number(2));
    // Without its tag the special status reads "0", unlike the other absent texts, which are
    // empty.
    EXPECT_EQ(document.at("special_status").as_string(), "0");
    EXPECT_EQ(document.at("raw_data").as_string(), bytes.toBase64String());
    // The signature is handed over beside the record and appears as base64: the byte FF becomes
    // "/w==".
    EXPECT_EQ(document.at("signature").as_string(), "/w==");
    for (const char* key : {"first_names", "third_name", "nationality", "birth_location", "birth_date", "sex",
                            "noble_condition", "document_type", "picture_hash"}) {
        // An absent text must be an empty string, not null and not a missing key. The assertion
        // comes before at(), which throws for a key that does not exist.
        ASSERT_TRUE(document.has_string_field(key)) << key;
        EXPECT_EQ(document.at(key).as_string(), "") << key;
    }
    // Sixteen keys are checked by name above; the remaining four are covered only by this count,
    // which also catches a key that is added.
    EXPECT_EQ(document.size(), 20u);
}

TEST(BeidSerializer, AnAddressRecordWithoutItsTagsHasEmptyTexts)
{
    const ByteBuffer bytes = ByteBuffer{0x00, 0x01, 0x01}.append(tlv(2, "1000"));
    const auto document = Serializer::serialize(beid::datamodel::AddressData(bytes), ByteBuffer{0x01});
    EXPECT_EQ(document.at("street_and_number").as_string(), "");
    EXPECT_EQ(document.at("zipcode").as_string(), "1000");
    EXPECT_EQ(document.at("municipality").as_string(), "");
    EXPECT_EQ(document.at("version"), web::json::value::number(1));
    // Four of the six keys are compared above, the other two only counted.
    EXPECT_EQ(document.size(), 6u);
}

// A query and its filter words, or the refusal.
struct FilterCase {
    const char* query;
    std::vector<std::string> words;
    const char* refusal;
};

// No query gives no words, while "?filter=" gives one empty word, and a trailing comma adds
// another: "rn," reads as "rn" and "". An escaped comma does not split and stays escaped, so
// "a%2Cb" is one word. A second parameter is refused even when it repeats "filter" or has no
// value.
TEST(BeidSerializer, TheFilterIsTheOneParameterAndKeepsEmptyWords)
{
    const FilterCase cases[] = {
        {"", {}, nullptr},
        {"?filter=rn,address", {"rn", "address"}, nullptr},
        {"?filter=rn,,address", {"rn", "", "address"}, nullptr},
        {"?filter=", {""}, nullptr},
        {"?filter=rn,", {"rn", ""}, nullptr},
        {"?filter=a%2Cb", {"a%2Cb"}, nullptr},
        {"?filter=rn&x=1", {}, "Only a single query parameter is allowed."},
        {"?filter=rn&filter=address", {}, "Only a single query parameter is allowed."},
        {"?filter=rn&flag", {}, "Only a single query parameter is allowed."},
        {"?x=rn", {}, "Only \"filter\" is an allowed query parameter."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const web::uri uri(std::string("/v1/plugins/beid/0123456789abcdef") + c.query);
        if (c.refusal != nullptr) {
            EXPECT_EQ(messageOf<InvalidArgumentException>(
                          [&] { BelgiumEidCardUtils::extractFilterFromQueryParameters(uri); }),
                      c.refusal);
        } else {
            EXPECT_EQ(BelgiumEidCardUtils::extractFilterFromQueryParameters(uri), c.words);
        }
    }
}

}  // namespace
