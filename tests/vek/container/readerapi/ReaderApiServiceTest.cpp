// The reader-API container in the running service, over HTTPS, on a pcscd of the test's own
// with scripted virtual cards.
#include "ReaderApiService.hpp"

#include "support/ScriptedCard.hpp"
#include "support/VirtualCard.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using framework::memory::ByteBuffer;
using orv::test::PageAnswer;
using orv::test::ReaderApiPage;
using orv::test::ReaderApiService;
using orv::test::ScriptedCard;
using orv::test::VirtualCard;
using web::json::value;

const ByteBuffer atr = ByteBuffer::fromHexString("3B9813400AA503010101AD1311");
const ByteBuffer select = ByteBuffer::fromHexString("00A4040C07A0000001770101");
// The last byte asks for 16 bytes (hex 10), which is how many the scripted answer in SetUp() holds
// before its status 9000.
const ByteBuffer readBinary = ByteBuffer::fromHexString("00B0000010");

ByteBuffer filled(std::size_t count, std::uint8_t byte)
{
    return ByteBuffer().append(count, byte);
}

value json(const std::string& text)
{
    return value::parse(text);
}

// Puts a scripted card into the first reader before each test but leaves the service stopped. A
// test first adds its own answers to the model, then calls start(), which also creates the page;
// until then `page` is null.
class ReaderApiServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model->answer(select, {0x90, 0x00});
        model->answer(readBinary, ByteBuffer::fromHexString("0102030405060708090A0B0C0D0E0F109000"));
        world.rig.insert(card, world.rig.reader(0));
    }

    // A setting's value is JSON text, hence the quotes inside the string. Settings passed by a
    // test replace the default list, so the full log level is then no longer set.
    void start(const std::vector<std::pair<std::string, std::string>>& settings = {{"log_level", "\"full\""}})
    {
        world.start(settings);
        page = std::make_unique<ReaderApiPage>(world.service);
    }

    std::string path(const std::string& operation, const std::string& query = "", std::size_t slot = 0) const
    {
        return world.path(world.rig.reader(slot).name, operation, query);
    }

    static std::string withId(const std::string& id) { return "session-id=" + id; }

    // Returns an empty id when opening fails, after recording the failure, because gtest's ASSERT
    // macros cannot be used in a function that returns a value.
    std::string openSession(ReaderApiPage& client, std::int64_t timeout = 0)
    {
        const PageAnswer answer = client.post(path("open-session"), json(R"({"timeout":)" + std::to_string(timeout) + "}"));
        EXPECT_EQ(answer.status, 200) << answer.body.serialize();
        return answer.status == 200 ? answer.data().as_string() : "";
    }

    ReaderApiService world;
    // The card's initializer uses the model, so the model has to be declared before it.
    std::shared_ptr<ScriptedCard> model = std::make_shared<ScriptedCard>(atr);
    VirtualCard card{model};
    std::unique_ptr<ReaderApiPage> page;
};

// The answer's "data" as JSON text, or "<status>/<code>" for an error answer.
std::string outcome(const PageAnswer& answer)
{
    // Comparing the whole text also pins down which fields are there: a status-only answer has to
    // come without "rx", not with an empty one.
    if (answer.status == 200) {
        return answer.data().serialize();
    }
    return std::to_string(answer.status) + "/" + std::to_string(answer.code());
}

TEST_F(ReaderApiServiceTest, EveryRouteAnswersWithAndWithoutASession)
{
    start();
    std::string id = openSession(*page);
    // The pattern asks for a random (version 4) UUID in lower case: the third group starts with 4
    // and the fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    const std::string exchange = R"({"sw":"9000","tx":"00A4040C07A0000001770101"})";
    const std::string read = R"({"rx":"0102030405060708090A0B0C0D0E0F10","sw":"9000","tx":"00B0000010"})";
    const struct {
        const char* method;
        const char* operation;
        const char* body;
        std::string data;
    } routes[] = {
        {"GET", "is-present", "", "true"},
        {"GET", "atr", "", "\"3B9813400AA503010101AD1311\""},
        {"GET", "ccid-features", "", "[]"},
        {"POST", "command", R"({"tx":"00A4040C07A0000001770101"})", exchange},
        {"POST", "commands", R"([{"tx":"00A4040C07A0000001770101"},{"tx":"00B0000010"}])", "[" + exchange + "," + read + "]"},
        {"POST", "apdu", R"({"cla":"00","ins":"A4","p1":"04","p2":"0C","data":"A0000001770101"})", exchange},
        {"POST", "apdus", R"([{"cla":"00","ins":"b0","p1":"00","p2":"00","le":"10"}])", "[" + read + "]"},
        {"POST", "ccid", R"({"feature":"VERIFY_PIN_DIRECT","apdu":"00"})", "412/801"},
    };
    for (const auto& route : routes) {
        // The call with the session has to come first, since the one without an id ends it. The id
        // opened at the end of the round then serves the next route.
        for (const bool withSession : {true, false}) {
            const std::string target = path(route.operation, withSession ? withId(id) : "");
            const PageAnswer answer = std::string(route.method) == "GET" ? page->get(target)
                                                                        : page->post(target, std::string(route.body));
            EXPECT_EQ(outcome(answer), route.data) << route.operation << (withSession ? " with" : " without");
            if (withSession) {
                continue;
            }
            // Without an id the operation ran on a temporary session that ended the page's.
            EXPECT_EQ(outcome(page->get(path("atr", withId(id)))), "412/401") << route.operation;
            id = openSession(*page);
        }
    }
    // Closing by id returns that id, and a second close finds no session (401). Closing without an
    // id answers true even though nothing is open.
    EXPECT_EQ(outcome(page->get(path("close-session", withId(id)))), "\"" + id + "\"");
    EXPECT_EQ(outcome(page->get(path("close-session", withId(id)))), "412/401");
    EXPECT_EQ(outcome(page->get(path("close-session"))), "true");
    // Slot 1 is a reader without a card: asking for presence is answered with false, while asking
    // for the ATR is an error.
    EXPECT_EQ(outcome(page->get(path("is-present", "", 1))), "false");
    EXPECT_EQ(outcome(page->get(path("atr", "", 1))), "412/101");
    EXPECT_EQ(page->get("/v2/containers/readerapi-v2-1-0/unknown/atr").status, 404);
    // The library unloads cleanly with the service (a leak would change the exit code).
    EXPECT_EQ(world.service.stop(), 0);
}

TEST_F(ReaderApiServiceTest, AReopenedSessionsOldIdAndAnEndedSessionAreRefused)
{
    start();
    const std::string first = openSession(*page);
    const std::string second = openSession(*page);
    // 402 means that a session is open but the id is not the caller's current one; 401 means that
    // no session is left. Neither refused call harms the second session, as the next ATR request
    // shows.
    EXPECT_EQ(outcome(page->get(path("atr", withId(first)))), "412/402");
    EXPECT_EQ(outcome(page->get(path("close-session", withId(first)))), "412/402");
    EXPECT_EQ(outcome(page->get(path("atr", withId(second)))), "\"3B9813400AA503010101AD1311\"");
    // The query is read for every route but opening, which ignores it.
    const std::string third = page->post(path("open-session", "x=1&y=2"), json(R"({"timeout":0})")).data().as_string();
    EXPECT_EQ(outcome(page->get(path("atr", withId(second)))), "412/402");
    EXPECT_EQ(outcome(page->get(path("atr", withId(third)))), "\"3B9813400AA503010101AD1311\"");
    // An empty id counts as a wrong id, not as a missing one. Taken as missing, it would have run
    // on a temporary session and ended the third, which still answers on the next line.
    EXPECT_EQ(outcome(page->get(path("atr", "session-id="))), "412/402");
    EXPECT_EQ(outcome(page->get(path("atr", withId(third)))), "\"3B9813400AA503010101AD1311\"");

    // A "timeout" of 1 ends the idle session after about one second; 0 never.
    // Another page asks all along: that neither uses nor refreshes it.
    const auto opened = std::chrono::steady_clock::now();
    const std::string brief = openSession(*page, 1);
    ReaderApiPage other(world.service, "https://other.example");
    // While the session lives, the other page is answered with 402 because the session is not its
    // own; the change to 401 is what shows that the session has ended.
    EXPECT_TRUE(orv::test::waitUntil(
        [&] { return outcome(other.get(path("is-present", withId(brief)))) == "412/401"; }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - opened, 1s);
    EXPECT_LT(std::chrono::steady_clock::now() - opened, 3s);
}

TEST_F(ReaderApiServiceTest, QueriesOtherThanOneSessionIdAreRefused)
{
    start();
    const std::string id = openSession(*page);
    // The only accepted query is a single "session-id" in exactly this spelling. An extra key, a
    // second id, a second key without a value and other capitals are each refused.
    const std::vector<std::string> queries = {"x=1", "session-id=" + id + "&x=1", "x=1&y=2",
                                              "session-id=" + id + "&session-id=" + id,
                                              "session-id=" + id + "&session-id", "Session-Id=" + id};
    for (const std::string& query : queries) {
        EXPECT_EQ(outcome(page->get(path("atr", query))), "412/801") << query;
        EXPECT_EQ(outcome(page->post(path("command", query), json(R"({"tx":"00A4040C07A0000001770101"})"))), "412/801")
            << query;
    }
    // None of them ended or used the session.
    EXPECT_EQ(card.receivedApdus().size(), 0u);
    EXPECT_EQ(outcome(page->get(path("atr", withId(id)))), "\"3B9813400AA503010101AD1311\"");
}

TEST_F(ReaderApiServiceTest, EveryRouteLogsItsEntryLine)
{
    start();
    // Paired by index with `operations` below, so both lists have to keep the same order. The
    // start of each line also decides whether the route is called with GET or POST.
    const char* lines[] = {
        "Handling POST ReaderApi open session", "Handling GET ReaderApi close session",
        "Handling GET ReaderApi is present", "Handling GET ReaderApi ATR",
        "Handling GET ReaderApi CCID features", "Handling POST ReaderApi send CCID command",
        "Handling POST ReaderApi send command", "Handling POST ReaderApi send multiple commands",
        "Handling POST ReaderApi send apdu", "Handling POST ReaderApi send multiple apdus",
    };
    const char* operations[] = {"open-session", "close-session", "is-present", "atr", "ccid-features",
                                "ccid", "command", "commands", "apdu", "apdus"};
    for (std::size_t i = 0; i < std::size(operations); ++i) {
        // Each fails (a bad query), and logs its line all the same.
        const std::string target = path(operations[i], i == 0 ? "" : "x=1");
        const bool get = std::string(lines[i]).rfind("Handling GET", 0) == 0;
        const PageAnswer answer = get ? page->get(target) : page->post(target, std::string("{}"));
        EXPECT_EQ(answer.code(), 801) << operations[i];
        EXPECT_TRUE(world.service.waitForLog(lines[i])) << lines[i];
    }
}

TEST_F(ReaderApiServiceTest, WithoutConsentTheContainerAnswers401)
{
    // Consent is switched on for this container and none has been given, so even opening a session
    // is refused. The HTTP status is compared directly, and the card must not have received
    // anything.
    start({{"consent", R"({"enabled":true,"containers":["readerapi"]})"}});
    EXPECT_EQ(page->get(path("atr")).status, 401);
    EXPECT_EQ(page->post(path("open-session"), json(R"({"timeout":0})")).status, 401);
    EXPECT_TRUE(card.receivedApdus().empty());
}

TEST_F(ReaderApiServiceTest, RawCommandsTheirCaseAndLengthErrors)
{
    // 300 bytes do not fit into one short answer of at most 256, so the card has to hand them out
    // in parts.
    model->answerChained(ByteBuffer::fromHexString("80CA9F7F00"), filled(300, 0x5A));
    model->answer(ByteBuffer::fromHexString("00A4040002"), {0x6A, 0x82});
    start();
    const std::string id = openSession(*page);
    std::string joined = filled(300, 0x5A).toHexString();
    // Lower-case input is accepted and comes back in capitals in "tx", while "sw" is written in
    // lower case. The refused entries are a length byte that does not match the data, a command
    // under four bytes, an odd number of digits and an empty text.
    const struct {
        const char* tx;
        std::string answer;
    } cases[] = {
        {"00A4040C07A0000001770101", R"({"sw":"9000","tx":"00A4040C07A0000001770101"})"},
        {"00a4040002", R"({"sw":"6a82","tx":"00A4040002"})"},
        {"80CA9F7F00", R"({"rx":")" + joined + R"(","sw":"9000","tx":"80CA9F7F00"})"},
        {"00A40400053F00", "412/801"},
        {"00A404", "412/801"},
        {"00A", "412/801"},
        {"", "412/801"},
    };
    for (const auto& c : cases) {
        card.clearReceived();
        EXPECT_EQ(outcome(page->post(path("command", withId(id)), value::parse(std::string(R"({"tx":")") + c.tx + "\"}"))),
                  c.answer)
            << c.tx;
        // A refusal has to happen before anything is sent, so the card must have seen no command
        // at all.
        if (c.answer.rfind("412", 0) == 0) {
            EXPECT_TRUE(card.receivedApdus().empty()) << c.tx;
        }
    }
    // The chain: the command, then GET RESPONSE until the card is done.
    card.clearReceived();
    page->post(path("command", withId(id)), json(R"({"tx":"80CA9F7F00"})"));
    // The first GET RESPONSE ends in 00, which asks for up to 256 bytes. That leaves 300 - 256 =
    // 44 bytes, hex 2C, which is the length in the second.
    EXPECT_EQ(card.receivedApdus(), (std::vector<ByteBuffer>{ByteBuffer::fromHexString("80CA9F7F00"),
                                                            ByteBuffer::fromHexString("00C0000000"),
                                                            ByteBuffer::fromHexString("00C000002C")}));
    // A field of the wrong JSON type gives 800, a missing one 801.
    EXPECT_EQ(outcome(page->post(path("command", withId(id)), json(R"({"tx":5})"))), "412/800");
    EXPECT_EQ(outcome(page->post(path("command", withId(id)), json(R"({})"))), "412/801");
}

TEST_F(ReaderApiServiceTest, ApduFieldsAndTheirMends)
{
    // These two commands differ only in the trailing 00, and their answers differ, so the test can
    // tell an absent "le" from one given as "00".
    model->answer(ByteBuffer::fromHexString("80CA9F17"), {0x6A, 0x88});
    model->answer(ByteBuffer::fromHexString("80CA9F1700"), ByteBuffer::fromHexString("9F1701039000"));
    start();
    const std::string id = openSession(*page);
    // Fields are hexadecimal text, with or without 0x and in either case. 1FF (511) and 100 (256)
    // exceed one byte and give 801, as does 12zz, which starts with digits. Text without any
    // digit, zz, gives 900, and a JSON number gives 800 even though 128 would fit.
    const struct {
        const char* body;
        const char* answer;
    } cases[] = {
        {R"({"cla":"0x80","ins":"ca","p1":"9F","p2":"17"})", R"({"sw":"6a88","tx":"80CA9F17"})"},
        {R"({"cla":"80","ins":"CA","p1":"9f","p2":"17","le":"00"})", R"({"rx":"9F170103","sw":"9000","tx":"80CA9F1700"})"},
        {R"({"cla":"00","ins":"A4","p1":"04","p2":"0C","data":"A0000001770101"})",
         R"({"sw":"9000","tx":"00A4040C07A0000001770101"})"},
        {R"({"cla":"1FF","ins":"ca","p1":"9F","p2":"17"})", "412/801"},
        {R"({"cla":"-1","ins":"ca","p1":"9F","p2":"17"})", "412/801"},
        {R"({"cla":"80","ins":"100","p1":"9F","p2":"17"})", "412/801"},
        {R"({"cla":"80","ins":"ca","p1":"12zz","p2":"17"})", "412/801"},
        {R"({"cla":"80","ins":"ca","p1":"9F","p2":"17","le":"1FF"})", "412/801"},
        {R"({"cla":"zz","ins":"ca","p1":"9F","p2":"17"})", "412/900"},
        {R"({"cla":128,"ins":"ca","p1":"9F","p2":"17"})", "412/800"},
        {R"({"cla":"80","ins":"ca","p1":"9F"})", "412/801"},
        {R"({"cla":"80","ins":"ca","p1":"9F","p2":"17","data":"0"})", "412/801"},
    };
    for (const auto& c : cases) {
        card.clearReceived();
        EXPECT_EQ(outcome(page->post(path("apdu", withId(id)), json(c.body))), c.answer) << c.body;
        if (std::string(c.answer).rfind("412", 0) == 0) {
            EXPECT_TRUE(card.receivedApdus().empty()) << c.body;
        }
    }
    // The page only sees code 801, so the log is where the test finds the name of the missing
    // field.
    ASSERT_TRUE(world.service.waitForLog("JSON field \"p2\" not found in input data"));
}

TEST_F(ReaderApiServiceTest, AListIsSentWholeOrNotAtAll)
{
    start();
    const std::string id = openSession(*page);
    EXPECT_EQ(outcome(page->post(path("commands", withId(id)), std::string("[]"))), "[]");
    EXPECT_EQ(outcome(page->post(path("apdus", withId(id)), std::string("[]"))), "[]");
    EXPECT_EQ(outcome(page->post(path("commands", withId(id)), std::string("{}"))), "412/801");
    EXPECT_EQ(outcome(page->post(path("apdus", withId(id)), std::string("{}"))), "412/801");
    // In each list the faulty entry follows a good one. If entries were sent as they are read, the
    // first select would reach the card and the check at the end of the test would fail.
    const char* bad[] = {
        R"([{"tx":"00A4040C07A0000001770101"},{"tx":"00A404"},{"tx":"00B0000010"}])",
        R"([{"tx":"00A4040C07A0000001770101"},{"tx":"00A4040"}])",
        R"([{"tx":"00A4040C07A0000001770101"},{}])",
    };
    for (const char* body : bad) {
        EXPECT_EQ(outcome(page->post(path("commands", withId(id)), std::string(body))), "412/801") << body;
    }
    EXPECT_EQ(outcome(page->post(path("apdus", withId(id)),
                                 std::string(R"([{"cla":"00","ins":"B0","p1":"00","p2":"00","le":"10"},{"cla":"00","ins":"B0","p1":"00","p2":"1FF"}])"))),
              "412/801");
    // Every entry is valid by itself, so it is the number of entries, 1025, that gets the list
    // refused.
    value tooMany = value::array(1025);
    for (std::size_t i = 0; i < 1025; ++i) {
        tooMany[i] = json(R"({"tx":"00B0000010"})");
    }
    EXPECT_EQ(outcome(page->post(path("commands", withId(id)), tooMany)), "412/801");
    // The record is not cleared anywhere in this test, so this covers all the lists above, the
    // empty ones included.
    EXPECT_TRUE(card.receivedApdus().empty());
}

TEST_F(ReaderApiServiceTest, ARemovedCardEndsTheSession)
{
    start();
    const std::string id = openSession(*page);
    world.rig.remove(card, world.rig.reader(0));
    // The first request after the removal reports the missing card and ends the session, so the
    // second finds none. Inserting a card again does not bring the session back; a new one has to
    // be opened.
    EXPECT_EQ(outcome(page->get(path("atr", withId(id)))), "412/101");
    EXPECT_EQ(outcome(page->get(path("atr", withId(id)))), "412/401");

    // A card that leaves in the middle of a list.
    model->leaveOn(readBinary);
    world.rig.insert(card, world.rig.reader(0));
    const std::string again = openSession(*page);
    card.clearReceived();
    EXPECT_EQ(outcome(page->post(path("commands", withId(again)),
                                 std::string(R"([{"tx":"00A4040C07A0000001770101"},{"tx":"00B0000010"},{"tx":"00A4040C07A0000001770101"}])"))),
              "412/101");
    // The list stops at the command on which the card left: the third entry is not sent, and the
    // page gets an error instead of the first entry's answer.
    EXPECT_EQ(card.receivedApdus(), (std::vector<ByteBuffer>{select, readBinary}));
    EXPECT_EQ(outcome(page->get(path("atr", withId(again)))), "412/401");
}

TEST_F(ReaderApiServiceTest, OnlyTheOpenerMayUseItsSession)
{
    start();
    const std::string id = openSession(*page);
    // Each page differs from the opener in its own way: the first in the origin alone, the second
    // in the token alone, and the third sends neither header. Both values therefore have to match.
    ReaderApiPage otherOrigin(world.service, "https://other.example");
    ReaderApiPage otherToken(world.service, "https://page.example", orv::test::make_authentication_token("other"));
    ReaderApiPage noHeaders(world.service, "", "");
    for (ReaderApiPage* other : {&otherOrigin, &otherToken, &noHeaders}) {
        // The id itself is right, yet the answer is the 402 that a wrong id gets. No command
        // reaches the card, and the refused close leaves the session open for its owner.
        EXPECT_EQ(outcome(other->post(path("command", withId(id)), json(R"({"tx":"00A4040C07A0000001770101"})"))),
                  "412/402");
        EXPECT_EQ(outcome(other->get(path("close-session", withId(id)))), "412/402");
    }
    EXPECT_TRUE(card.receivedApdus().empty());
    EXPECT_EQ(outcome(page->get(path("is-present", withId(id)))), "true");

    // Another page's open ends the session: the last opener wins, and the id is its own.
    const std::string taken = openSession(otherOrigin);
    EXPECT_EQ(outcome(page->get(path("is-present", withId(id)))), "412/402");
    EXPECT_EQ(outcome(otherOrigin.get(path("is-present", withId(taken)))), "true");
    EXPECT_EQ(outcome(page->get(path("is-present", withId(taken)))), "412/402");
}

TEST_F(ReaderApiServiceTest, RequestsOnOneSessionKeepTheirChainsWhole)
{
    constexpr int threads = 8;
    constexpr int rounds = 5;
    for (int t = 0; t < threads; ++t) {
        // Each thread's command is answered with a byte value of its own, A0 to A7, so a part
        // taken from another thread's chain would show up in the text.
        model->answerChained(ByteBuffer{0x80, 0xCA, 0x01, static_cast<std::uint8_t>(t), 0x00},
                             filled(400, static_cast<std::uint8_t>(0xA0 + t)));
    }
    start();
    const std::string id = openSession(*page);
    std::atomic<int> whole{0};
    std::vector<std::thread> pages;
    for (int t = 0; t < threads; ++t) {
        pages.emplace_back([&, t] {
            // A page carries one request at a time, so each thread opens its own. Its default
            // origin and token equal those of the opener, which is why the shared id is accepted.
            ReaderApiPage mine(world.service);
            const std::string tx = ByteBuffer{0x80, 0xCA, 0x01, static_cast<std::uint8_t>(t), 0x00}.toHexString();
            const std::string expected =
                R"({"rx":")" + filled(400, static_cast<std::uint8_t>(0xA0 + t)).toHexString() + R"(","sw":"9000","tx":")" + tx + "\"}";
            for (int r = 0; r < rounds; ++r) {
                // Threads only count their successes in the atomic; the comparison with 8 * 5 = 40
                // is made once all have been joined.
                if (outcome(mine.post(path("command", withId(id)), json(R"({"tx":")" + tx + "\"}"))) == expected) {
                    ++whole;
                }
            }
        });
    }
    for (auto& thread : pages) {
        thread.join();
    }
    EXPECT_EQ(whole, threads * rounds);
    const auto received = card.receivedApdus();
    // 400 bytes take three commands: the request, a GET RESPONSE for 256 bytes and one for the
    // remaining 144. That makes 8 * 5 * 3 = 120 in all. The size is asserted because the loop
    // below reads three entries at a time.
    ASSERT_EQ(received.size(), static_cast<std::size_t>(threads * rounds * 3));
    for (std::size_t i = 0; i < received.size(); i += 3) {
        EXPECT_EQ(received[i][0], 0x80) << i;
        // Only the first four bytes are compared, since the length byte differs between the two:
        // 00 for the first part, hex 90 for the last 144 bytes. Had two chains been interleaved, a
        // request starting with 80 would stand in one of these places.
        EXPECT_EQ(received[i + 1].substr(0, 4), ByteBuffer::fromHexString("00C00000")) << i;
        EXPECT_EQ(received[i + 2].substr(0, 4), ByteBuffer::fromHexString("00C00000")) << i;
    }
}

TEST_F(ReaderApiServiceTest, PinCarryingCommandsNeverReachTheLogWhole)
{
    // A VERIFY command (instruction 20) with eight data bytes: the digits 123456 in ASCII, filled
    // up with FF.
    const ByteBuffer verify = ByteBuffer::fromHexString("0020000108313233343536FFFF");
    model->answer(verify, {0x90, 0x00});
    start();
    const std::string id = openSession(*page);
    // The same command goes out once as raw text and once built from fields, so both routes are
    // covered. The page still gets its full "tx" back; the shortening applies to the log.
    EXPECT_EQ(outcome(page->post(path("command", withId(id)), json(R"({"tx":"0020000108313233343536FFFF"})"))),
              R"({"sw":"9000","tx":"0020000108313233343536FFFF"})");
    EXPECT_EQ(outcome(page->post(path("apdu", withId(id)),
                                 json(R"({"cla":"00","ins":"20","p1":"00","p2":"01","data":"313233343536FFFF"})"))),
              R"({"sw":"9000","tx":"0020000108313233343536FFFF"})");
    EXPECT_EQ(card.receivedApdus(), (std::vector<ByteBuffer>{verify, verify}));
    // Both waits come before the log is read, so that the search runs on a log that already holds
    // the entry line of the second request and a shortened command. Header and length stay
    // readable in it, and the data is replaced by ***.
    ASSERT_TRUE(world.service.waitForLog("Handling POST ReaderApi send apdu"));
    ASSERT_TRUE(world.service.waitForLog("0020000108***"));
    const std::string log = world.service.log();
    EXPECT_EQ(log.find("313233343536"), std::string::npos) << log;
}

}  // namespace
