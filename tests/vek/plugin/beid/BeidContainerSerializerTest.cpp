// The eID container's JSON: the bodies of sign, authenticate and verify-pin in each run mode,
// the algorithm words, and the token information's form.
#include "vek/plugin/beid/data/Serializer.hpp"

#include "beid/datamodel/TokenInfo.hpp"
#include "framework/logging/Log.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include "support/ExceptionMessage.hpp"
#include "support/RunModeConfig.hpp"
#include "support/HexBytes.hpp"
#include "support/LogRecorder.hpp"
#include "support/TempDataFolder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using framework::InvalidArgumentException;
using orv::test::hex;
using orv::test::config_in_run_mode;
using orv::test::listener_code_of;
using orv::test::messageOf;
using orv::vek::config::run_mode_t;
using orv::vek::config::VekConfig;
using orv::vek::plugin::beid::Serializer;
using web::json::value;
namespace mapping = beid::mapping;


// Reading ignores the case of ASCII letters while writing has one upper-case spelling, so "sHa512"
// read and written again comes back as "SHA512".
TEST(BeidContainerSerializer, AlgorithmWordsMatchInAnyAsciiCaseOnly)
{
    const struct {
        const char* word;
        mapping::algorithm_reference_t algorithm;
    } accepted[] = {{"md5", mapping::md5},       {"MD5", mapping::md5},       {"Sha1", mapping::sha1},
                    {"SHA256", mapping::sha256}, {"sHa512", mapping::sha512}, {"sha256", mapping::sha256}};
    for (const auto& c : accepted) {
        EXPECT_EQ(Serializer::parseAlgorithmReference(value::string(c.word)), c.algorithm) << c.word;
    }
    // A long s or a dotless i is no ASCII letter; a hyphen, a blank or a prefix are other words.
    for (const char* word : {"sha-256", "sha_256", " sha1", "sha", "sha2560", "\xC5\xBFha1", ""}) {
        // A fresh recorder for each word, so that a line logged for an earlier word can't satisfy
        // the check below.
        const orv::test::LogRecorder log;
        const auto parse = [&] { Serializer::parseAlgorithmReference(value::string(word)); };
        EXPECT_EQ(messageOf<InvalidArgumentException>(parse), "The algorithm reference is invalid.")
            << word;
        // The refused word goes to the log only; the exception's message stays the same whatever
        // the page sent.
        EXPECT_TRUE(log.contains(framework::logging::error, std::string("Invalid algorithm reference: ") + word));
    }
    // A value of the wrong JSON type answers 800, while a string that is no known word answers
    // 801, as the "sha-1" body in the next test shows.
    EXPECT_EQ(listener_code_of([] { Serializer::parseAlgorithmReference(value::number(2)); }), 800);
    EXPECT_EQ(Serializer::serialize(std::vector<mapping::algorithm_reference_t>{mapping::md5, mapping::sha1,
                                                                                mapping::sha256, mapping::sha512})
                  .serialize(),
              R"(["MD5","SHA1","SHA256","SHA512"])");
}

// The parser looks for pinpad, os_dialog, algorithm_reference and data in that order and stops at
// the first one missing. The PIN is optional, and a key it doesn't know, such as "other", is
// ignored.
TEST(BeidContainerSerializer, SignBodiesReadInOrderAndTheFirstMissingKeyIsNamed)
{
    // In client mode the PIN is taken as it stands in the body; the server mode test further down
    // needs an encrypted one.
    const VekConfig agent = config_in_run_mode(run_mode_t::client);
    const auto input = Serializer::parseSignInput(
        agent, value::parse(R"({"pinpad":true,"os_dialog":false,"algorithm_reference":"SHA1","data":"AQI=",)"
                            R"("pin":"1234","other":1})"));
    EXPECT_TRUE(input.pinpad);
    EXPECT_FALSE(input.os_dialog);
    EXPECT_EQ(input.algorithm, mapping::sha1);
    // "AQI=" is the Base64 of the two bytes 01 02, so the data arrives decoded and not as text.
    EXPECT_EQ(input.data, hex("0102"));
    ASSERT_TRUE(input.pin);
    EXPECT_EQ(*input.pin, "1234");
    const auto withoutPin =
        Serializer::parseVerifyPinInput(agent, value::parse(R"({"pinpad":false,"os_dialog":true})"));
    EXPECT_FALSE(withoutPin.pin);
    EXPECT_TRUE(withoutPin.os_dialog);

    // Code 801 stands for a missing key or an unusable string, 800 for a value of the wrong JSON
    // type. An array has no keys, so [true] is refused like an empty object, at pinpad.
    const struct {
        const char* body;
        const char* missing;  // the key the error line names; nullptr for another refusal
        int code;
    } refused[] = {
        {R"({})", "pinpad", 801},
        {R"({"pinpad":true})", "os_dialog", 801},
        {R"({"pinpad":true,"os_dialog":true,"data":"AQI="})", "algorithm_reference", 801},
        {R"({"pinpad":true,"os_dialog":true,"algorithm_reference":"md5"})", "data", 801},
        {R"({"pinpad":true,"os_dialog":true,"algorithm_reference":"sha-1"})", nullptr, 801},
        {R"({"pinpad":true,"os_dialog":true,"algorithm_reference":"md5","data":"A!=="})", nullptr, 801},
        {R"({"pinpad":"yes","os_dialog":true,"algorithm_reference":"md5","data":"AQI="})", nullptr, 800},
        {R"({"pinpad":true,"os_dialog":true,"algorithm_reference":"md5","data":"AQI=","pin":12})", nullptr, 800},
        {R"([true])", "pinpad", 801},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.body);
        const orv::test::LogRecorder log;
        EXPECT_EQ(listener_code_of([&] { Serializer::parseSignInput(agent, value::parse(c.body)); }), c.code);
        if (c.missing != nullptr) {
            const std::string line = std::string("JSON field \"") + c.missing + "\" not found in input data";
            // Comparing the whole list proves that one line was logged: for {} only pinpad is
            // named, although the other keys are missing too.
            EXPECT_EQ(log.linesStartingWith("JSON field "), std::vector<std::string>{line});
        }
    }
    EXPECT_EQ(listener_code_of([&] { Serializer::parseVerifyPinInput(agent, value::parse(R"({"os_dialog":true})")); }),
              801);
}

// The service takes a PIN only as the Base64 of its encryption for the service certificate;
// neither refusal keeps the PIN in what it raises or logs.
TEST(BeidContainerSerializer, TheServiceRefusesAClearOrNonBase64PinWithoutKeepingIt)
{
    orv::test::TempDataFolder data;
    const VekConfig service = config_in_run_mode(run_mode_t::server);
    // The first PIN has characters outside the Base64 alphabet, and the second has five
    // characters, which is no multiple of four. "7391" is well-formed Base64 for three bytes, so
    // it passes the decoding and fails only at the decryption, with 206 instead of 801.
    const struct {
        std::string pin;
        int code;
    } cases[] = {{"7391!x#5", 801}, {"73915", 801}, {"7391", 206}};
    for (const auto& [pin, code] : cases) {
        SCOPED_TRACE(pin);
        // The PIN is pasted in without escaping, which works because no case holds a quote or a
        // backslash.
        const value body = value::parse(R"({"pinpad":false,"os_dialog":false,"pin":")" + pin + "\"}");
        const orv::test::LogRecorder log;
        try {
            Serializer::parseVerifyPinInput(service, body);
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            // Logging the exception puts its text among the recorded entries, so the search below
            // covers what was raised as well as what the parser logged itself.
            framework::logging::logException(framework::logging::channel_core, framework::logging::error,
                                             __PRETTY_FUNCTION__, __FILE__, __LINE__, e);
            EXPECT_EQ(static_cast<int>(orv::vek::rest::error_code_for(e)), code);
        }
        for (const auto& entry : log.entries()) {
            EXPECT_EQ(entry.text.find(pin), std::string::npos) << entry.text;
        }
    }
}

TEST(BeidContainerSerializer, TokenInformationTakesItsJsonForm)
{
    // The numbers 2, 4, 16, 1, 5, 10 and 17 all differ, so two swapped fields can't go unnoticed.
    const beid::datamodel::TokenInfo info(hex("3003 020100"), 2, hex("A1B2"), "BELPIC", 4, 16, 1, 5, 10, 17);
    // Comparing parsed values ignores the order of the keys, but an additional or a missing one
    // fails. The serial number is written as hex, the raw data as Base64: the five bytes 30 03 02
    // 01 00 give "MAMCAQA=".
    EXPECT_EQ(Serializer::serialize(info),
              value::parse(R"({"version":2,"serial_number":"A1B2","label":"BELPIC","prn_generation":4,)"
                           R"("eid_compliant":16,"graphical_perso_version":1,"electrical_perso_version":5,)"
                           R"("electrical_perso_interface_version":10,"version_rfu":17,"raw_data":"MAMCAQA="})"));
}

}  // namespace
