/*
 * Feeds JSON text to the static functions of Serializer and compares what they return or throw
 * with literal expectations. Valid requests are compared by value. Refused ones go through
 * outcome_of, which turns the type of the exception into an Outcome, so that a table can hold the
 * expected failure as plain data. apdu_text likewise flattens a parsed APDU into one line in which
 * an absent field stays visible. The tests share no state, and where the logged text matters a
 * LogRecorder is created before the parse and read after it.
 */
#include "vek/container/readerapi/Serializer.hpp"

#include "support/LogRecorder.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using framework::memory::ByteBuffer;
using orv::vek::container::readerapi::ApduInput;
using orv::vek::container::readerapi::max_list_items;
using orv::vek::container::readerapi::Serializer;
using web::json::value;

// How a parse failed, as the error answer would tell it: 801, 800, 900 or "ok".
enum class Outcome { ok, invalid_arguments, invalid_json, internal_error };

// Maps the type of what the parse throws to an Outcome; a returned value is dropped. The handlers
// are tried from top to bottom, so an exception that matches several counts as the first. Other
// types, such as std::out_of_range, are not caught and fail the calling test.
template <class Parse>
Outcome outcome_of(Parse parse)
{
    try {
        parse();
        return Outcome::ok;
    } catch (const framework::InvalidArgumentException&) {
        return Outcome::invalid_arguments;
    } catch (const web::json::json_exception&) {
        return Outcome::invalid_json;
    } catch (const std::invalid_argument&) {
        return Outcome::internal_error;
    }
}

// The four header bytes come first, then data and le, each shown as "-" when absent. For example
// cla 80, ins CA, p1 9F, p2 17 with le 00 gives "80CA9F17 - le 00".
std::string apdu_text(const ApduInput& input)
{
    std::string text = ByteBuffer{input.cla, input.ins, input.p1, input.p2}.toHexString();
    // An empty data field is not an absent one: it prints " data " with nothing behind it, hence
    // the two spaces in the expected "00A40400 data  -".
    text += input.data ? " data " + input.data->toHexString() : " -";
    text += input.le ? " le " + ByteBuffer{*input.le}.toHexString() : " -";
    return text;
}

TEST(ReaderApiSerializer, ReadsApduFields)
{
    // A byte may be written with one or two hex digits, in either letter case, after 0x or 0X, or
    // after a leading space: "4" becomes 04 and " 1" becomes 01.
    const struct {
        const char* body;
        const char* apdu;
    } cases[] = {
        {R"({"cla":"0x80","ins":"ca","p1":"9F","p2":"17"})", "80CA9F17 - -"},
        {R"({"cla":"0X80","ins":"CA","p1":"9f","p2":"17","le":"00"})", "80CA9F17 - le 00"},
        {R"({"cla":"0","ins":"a4","p1":"4","p2":"0","data":"A000","le":"ff"})", "00A40400 data A000 le FF"},
        {R"({"cla":"00","ins":"a4","p1":"04","p2":"00","data":""})", "00A40400 data  -"},
        {R"({"cla":" 1","ins":"b0","p1":"00","p2":"00"})", "01B00000 - -"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apdu_text(Serializer::parseApduInput(value::parse(c.body))), c.apdu) << c.body;
    }
}

TEST(ReaderApiSerializer, AByteFieldIsOneByteOrRefused)
{
    // The fragment is spliced in as raw JSON, so each case brings its own quotes and can also be a
    // number or null. The other three fields are valid, which leaves cla alone to decide the
    // outcome.
    const auto with_cla = [](const std::string& cla) {
        return value::parse(R"({"cla":)" + cla + R"(,"ins":"A4","p1":"00","p2":"00"})");
    };
    // The outcome depends on how far the text can be read. With a hex digit at the start, or
    // behind a sign, it is a refused argument when it is not exactly a byte. A trailing space is
    // refused although a leading one is accepted.
    const struct {
        const char* cla;
        Outcome outcome;
    } cases[] = {
        // Not one byte: refused, never cut to the low 8 bits.
        {R"("1FF")", Outcome::invalid_arguments},
        {R"("-1")", Outcome::invalid_arguments},
        {R"("+1")", Outcome::invalid_arguments},
        {R"("100")", Outcome::invalid_arguments},
        {R"("12zz")", Outcome::invalid_arguments},
        {R"("80 ")", Outcome::invalid_arguments},
        {R"("0x")", Outcome::invalid_arguments},
        {R"("FFFFFFFFFFFFFFFFFFFFFF")", Outcome::invalid_arguments},
        // No hex digit at all.
        {R"("zz")", Outcome::internal_error},
        {R"("")", Outcome::internal_error},
        {R"("-")", Outcome::internal_error},
        // Not a string.
        {"128", Outcome::invalid_json},
        {"null", Outcome::invalid_json},
        {R"("ff")", Outcome::ok},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome_of([&] { Serializer::parseApduInput(with_cla(c.cla)); }), c.outcome) << c.cla;
    }
    // The optional le has the same limit as the required fields: "100" is 256, one more than a
    // byte holds.
    EXPECT_EQ(outcome_of([&] {
                  Serializer::parseApduInput(value::parse(R"({"cla":"00","ins":"A4","p1":"00","p2":"00","le":"100"})"));
              }),
              Outcome::invalid_arguments);
}

TEST(ReaderApiSerializer, NamesTheFirstMissingKey)
{
    // The second row lacks cla, ins and p1, and cla is the one reported, so the lookup order is
    // part of what is tested. In the last row the first item is complete, yet the empty second one
    // makes the whole list fail.
    const struct {
        const char* body;
        const char* key;
        // A plain function pointer is enough because the lambdas in the rows capture nothing; it
        // lets each row choose its own parse function.
        Outcome (*parse)(const value&);
    } cases[] = {
        {R"({"cla":"00","ins":"A4","p1":"00"})", "p2",
         [](const value& v) { return outcome_of([&] { Serializer::parseApduInput(v); }); }},
        {R"({"p2":"00"})", "cla", [](const value& v) { return outcome_of([&] { Serializer::parseApduInput(v); }); }},
        {"{}", "timeout", [](const value& v) { return outcome_of([&] { Serializer::parseOpenSessionInput(v); }); }},
        {R"(["00A4"])", "tx", [](const value& v) { return outcome_of([&] { Serializer::parseCommandInput(v); }); }},
        {R"({"apdu":"00"})", "feature",
         [](const value& v) { return outcome_of([&] { Serializer::parseCcidInput(v); }); }},
        {R"({"feature":"verify_pin_direct"})", "apdu",
         [](const value& v) { return outcome_of([&] { Serializer::parseCcidInput(v); }); }},
        {R"([{"tx":"00A40400"},{}])", "tx",
         [](const value& v) { return outcome_of([&] { Serializer::parseBulkCommandInput(v); }); }},
    };
    for (const auto& c : cases) {
        // A recorder for each row keeps a message logged by an earlier row from satisfying this
        // one.
        orv::test::LogRecorder log;
        EXPECT_EQ(c.parse(value::parse(c.body)), Outcome::invalid_arguments) << c.body;
        EXPECT_TRUE(log.contains(framework::logging::error,
                                 std::string("JSON field \"") + c.key + "\" not found in input data"))
            << c.body;
    }
}

TEST(ReaderApiSerializer, ReadsCommandsListsAndFeatures)
{
    EXPECT_EQ(Serializer::parseCommandInput(value::parse(R"({"tx":"00a4"})")).tx, (ByteBuffer{0x00, 0xA4}));
    // An empty string is a valid, empty command, whereas "00A" below is refused because its three
    // digits do not make whole bytes.
    EXPECT_EQ(Serializer::parseCommandInput(value::parse(R"({"tx":""})")).tx, ByteBuffer{});
    EXPECT_EQ(outcome_of([] { Serializer::parseCommandInput(value::parse(R"({"tx":"00A"})")); }),
              Outcome::invalid_arguments);
    EXPECT_EQ(outcome_of([] { Serializer::parseCommandInput(value::parse(R"({"tx":5})")); }), Outcome::invalid_json);
    EXPECT_EQ(Serializer::parseOpenSessionInput(value::parse(R"({"timeout":7})")).timeout, 7);
    EXPECT_EQ(outcome_of([] { Serializer::parseOpenSessionInput(value::parse(R"({"timeout":"7"})")); }),
              Outcome::invalid_json);

    EXPECT_EQ(Serializer::parseBulkCommandInput(value::parse(R"([{"tx":"00A40400"},{"tx":"00B0000010"}])")),
              (std::vector<ByteBuffer>{{0x00, 0xA4, 0x04, 0x00}, {0x00, 0xB0, 0x00, 0x00, 0x10}}));
    EXPECT_TRUE(Serializer::parseBulkApduInput(value::parse("[]")).empty());
    // A single command object is not taken as a list of one; only a JSON array is accepted, and it
    // may be empty.
    for (const char* notAList : {"{}", R"({"tx":"00A40400"})", "null"}) {
        orv::test::LogRecorder log;
        EXPECT_EQ(outcome_of([&] { Serializer::parseBulkCommandInput(value::parse(notAList)); }),
                  Outcome::invalid_arguments);
        EXPECT_EQ(outcome_of([&] { Serializer::parseBulkApduInput(value::parse(notAList)); }),
                  Outcome::invalid_arguments);
        EXPECT_TRUE(log.contains(framework::logging::error, "Expected an array as input")) << notAList;
    }

    // The limit is inclusive: exactly max_list_items entries pass. Assigning to index
    // max_list_items further down makes the array one element longer, and that list is refused.
    value full = value::array(max_list_items);
    for (std::size_t i = 0; i < max_list_items; ++i) {
        full[i] = value::parse(R"({"tx":"00A40400"})");
    }
    EXPECT_EQ(Serializer::parseBulkCommandInput(full).size(), max_list_items);
    full[max_list_items] = value::parse(R"({"tx":"00A40400"})");
    EXPECT_EQ(outcome_of([&] { Serializer::parseBulkCommandInput(full); }), Outcome::invalid_arguments);

    // The apdu is fixed and valid, so only the spelling of the name varies. Lower, mixed and upper
    // case are all recognised.
    const auto feature = [](const char* name) {
        return Serializer::parseCcidInput(value::parse(std::string(R"({"feature":")") + name + R"(","apdu":"0102"})"));
    };
    EXPECT_EQ(feature("verify_pin_direct").feature, readerapi::ccid::VERIFY_PIN_DIRECT);
    EXPECT_EQ(feature("Modify_Pin_Direct").feature, readerapi::ccid::MODIFY_PIN_DIRECT);
    EXPECT_EQ(feature("GET_TLV_PROPERTIES").feature, readerapi::ccid::GET_TLV_PROPERTIES);
    EXPECT_EQ(feature("GET_TLV_PROPERTIES").apdu, (ByteBuffer{0x01, 0x02}));
    // The name is judged before a missing "apdu" is noticed.
    EXPECT_EQ(outcome_of([] { Serializer::parseCcidInput(value::parse(R"({"feature":"IFD_PIN_PROPERTIES"})")); }),
              Outcome::invalid_arguments);
}

TEST(ReaderApiSerializer, WritesExchangesAndFeatures)
{
    // The last two bytes form sw, written as a lowercase hex number without leading zeros, so 0090
    // and the lone byte 90 both give "90" and an empty response gives "0". Bytes before them
    // become rx in uppercase: 0102A09000 splits into "0102A0" and "9000". Without such bytes the
    // rx key is left out.
    const struct {
        const char* response;
        const char* json;
    } cases[] = {
        {"9000", R"({"sw":"9000","tx":"00A40400"})"},
        {"6A82", R"({"sw":"6a82","tx":"00A40400"})"},
        {"6110", R"({"sw":"6110","tx":"00A40400"})"},
        {"0090", R"({"sw":"90","tx":"00A40400"})"},
        {"90", R"({"sw":"90","tx":"00A40400"})"},
        {"", R"({"sw":"0","tx":"00A40400"})"},
        {"0102a09000", R"({"rx":"0102A0","sw":"9000","tx":"00A40400"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Serializer::serializeCommandResult(ByteBuffer{0x00, 0xA4, 0x04, 0x00}, ByteBuffer::fromHexString(c.response))
                      .serialize(),
                  c.json)
            << c.response;
    }
    // Control codes are written as unsigned decimals: 0x42330006 is 1110638598, and 0xFFFFFFFF has
    // to come out as 4294967295, not as -1.
    EXPECT_EQ(Serializer::serializeFeatures({{readerapi::ccid::VERIFY_PIN_DIRECT, 0x42330006},
                                             {readerapi::ccid::GET_TLV_PROPERTIES, 0xFFFFFFFF}})
                  .serialize(),
              R"([{"control_code":1110638598,"id":"VERIFY_PIN_DIRECT"},{"control_code":4294967295,"id":"GET_TLV_PROPERTIES"}])");
    EXPECT_EQ(Serializer::serializeHex({0x3B, 0x0a}).as_string(), "3B0A");
    // The cast makes a feature value that the serializer has no name for; it throws and writes no
    // entry.
    EXPECT_EQ(outcome_of([] { Serializer::serializeFeature({static_cast<readerapi::ccid::feature_t>(7), 1}); }),
              Outcome::invalid_arguments);
}

}  // namespace
