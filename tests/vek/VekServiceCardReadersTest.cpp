// The running service's card-readers routes over HTTPS on loopback, against a pcscd of the
// test's own with virtual cards: a reader whose calls do not return holds up only itself, and a
// pcscd started again under the running service serves the next request.
#include "support/CallAside.hpp"
#include "support/Elapsed.hpp"
#include "support/PcscRig.hpp"
#include "support/RawPcscConnection.hpp"
#include "support/ScriptedCard.hpp"
#include "support/ServiceProcess.hpp"
#include "support/TlsConnection.hpp"
#include "support/VirtualCard.hpp"
#include "support/WaitUntil.hpp"
#include "vek/plugin/reader/ReaderProbes.hpp"
#include "vek/reader/ReaderId.hpp"

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using framework::memory::ByteBuffer;
using orv::test::CardConduct;
using orv::test::PcscRig;
using orv::test::ScriptedCard;
using orv::test::ServiceProcess;
using orv::test::TlsConnection;
using orv::test::VirtualCard;
using orv::vek::reader::make_reader_id;
using orv::vek::reader::reader_answer_bound;
using Clock = std::chrono::steady_clock;

const ByteBuffer card_atr = ByteBuffer::fromHexString("3B9813400AA503010101AD1311");
const ByteBuffer select_command = ByteBuffer::fromHexString("00A4040C07A0000001770101");
// A request that waits for nothing answers well within this, even among 300 at once.
constexpr auto normal_time = 1000ms;
// Past the bound, a stuck reader's answer comes this much later at most.
constexpr auto bound_margin = 1000ms;

// What one reader shows in a list answer: absent, or present with or without its card's ATR.
struct Listed {
    bool present = false;
    std::optional<std::string> atr;
};

// The JSON body, or null when it is none.
web::json::value jsonOf(const std::string& body)
{
    try {
        return web::json::value::parse(body);
    } catch (const web::json::json_exception&) {
        return web::json::value::null();
    }
}

std::optional<std::string> cardAtrOf(const web::json::value& reader)
{
    if (reader.is_object() && reader.has_object_field("card") && reader.at("card").has_string_field("atr")) {
        return reader.at("card").at("atr").as_string();
    }
    return std::nullopt;
}

Listed listed(const std::string& listBody, const std::string& readerName)
{
    Listed result;
    const auto body = jsonOf(listBody);
    if (!body.is_object() || !body.has_array_field("data")) {
        return result;
    }
    for (const auto& reader : body.at("data").as_array()) {
        if (reader.is_object() && reader.has_string_field("name") && reader.at("name").as_string() == readerName) {
            result.present = true;
            result.atr = cardAtrOf(reader);
        }
    }
    return result;
}

// The "code" of an error body, or -1.
int codeOf(const std::string& errorBody)
{
    const auto body = jsonOf(errorBody);
    return body.is_object() && body.has_integer_field("code") ? body.at("code").as_integer() : -1;
}

// The card's ATR in a one-reader answer.
std::optional<std::string> readerAtrOf(const std::string& readerBody)
{
    const auto body = jsonOf(readerBody);
    return body.is_object() && body.has_object_field("data") ? cardAtrOf(body.at("data")) : std::nullopt;
}

struct Timed {
    orv::test::Reply reply;
    std::chrono::milliseconds took;
};

Timed timedGet(TlsConnection& connection, const std::string& path)
{
    const auto start = Clock::now();
    auto reply = connection.get(path);
    return {std::move(reply), orv::test::since(start)};
}

class CardReadersService : public ::testing::Test {
protected:
    std::unique_ptr<TlsConnection> connect() const
    {
        return std::make_unique<TlsConnection>(service.port(), service.certificatePem(), std::chrono::seconds(30));
    }

    ServiceProcess service{ORV_VEK_SERVICE_PATH};
};

// A faulty card in reader 0 and what keeps its reader's calls from returning.
struct Fault {
    const char* name;
    CardConduct conduct;
    // Another application's command is left hanging on the card.
    bool commandElsewhere;
};

const Fault faults[] = {
    // vpcd waits for the ATR and keeps pcscd's lock of the reader meanwhile.
    {"a card that never sends its ATR", CardConduct::mute(), false},
    {"a card that never answers a command", CardConduct::silent(), true},
};

// 300 requests at once on 30 connections, a third each for the list, reader 0 and reader 1, and
// GET /v2 on a connection of its own throughout.
TEST_F(CardReadersService, AStuckReaderHoldsUpOnlyItself)
{
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        PcscRig rig;
        const std::string stuck = rig.reader(0).name;
        const std::string good = rig.reader(1).name;
        VirtualCard normal(std::make_shared<ScriptedCard>(card_atr));
        rig.insert(normal, rig.reader(1));
        auto faultyModel = std::make_shared<ScriptedCard>(card_atr);
        VirtualCard faulty(faultyModel, fault.conduct);
        std::optional<std::future<ByteBuffer>> hanging;
        if (fault.commandElsewhere) {
            rig.insert(faulty, rig.reader(0));
            auto other = std::make_shared<orv::test::RawPcscConnection>(stuck);
            hanging = orv::test::callAside([other] { return other->transmit(select_command); });
            ASSERT_TRUE(faulty.waitForApdus(1, 5s));
        } else {
            faulty.insert(rig.reader(0).port);
            ASSERT_TRUE(orv::test::waitUntil([&] { return faulty.atrRequests() > 0; }, 5s));
        }
        service.start();

        constexpr int connections = 30;
        constexpr int requestsEach = 10;
        const std::string paths[] = {"/v2/card-readers", "/v2/card-readers/" + make_reader_id(stuck),
                                     "/v2/card-readers/" + make_reader_id(good)};
        std::mutex mutex;
        std::vector<std::string> failures;
        std::chrono::milliseconds slowestGood{0}, slowestStuck{0}, slowestList{0}, slowestInfo{0};
        const auto fail = [&](std::string what) {
            const std::lock_guard<std::mutex> lock(mutex);
            failures.push_back(std::move(what));
        };
        std::atomic<int> running{connections};
        std::vector<std::thread> clients;
        for (int c = 0; c < connections; ++c) {
            clients.emplace_back([&, c] {
                try {
                    auto connection = connect();
                    for (int r = 0; r < requestsEach; ++r) {
                        const int kind = (c + r) % 3;
                        const auto [reply, took] = timedGet(*connection, paths[kind]);
                        const std::lock_guard<std::mutex> lock(mutex);
                        if (kind == 0) {
                            slowestList = std::max(slowestList, took);
                            const auto mine = listed(reply.body, stuck);
                            const auto other = listed(reply.body, good);
                            if (reply.status != 200 || !mine.present || mine.atr || other.atr != card_atr.toHexString()) {
                                failures.push_back("list: " + std::to_string(reply.status) + " " + reply.body);
                            }
                        } else if (kind == 1) {
                            slowestStuck = std::max(slowestStuck, took);
                            if (reply.status != 412 || codeOf(reply.body) != 0) {
                                failures.push_back("stuck reader: " + std::to_string(reply.status) + " " + reply.body);
                            }
                        } else {
                            slowestGood = std::max(slowestGood, took);
                            if (reply.status != 200 || readerAtrOf(reply.body) != card_atr.toHexString()) {
                                failures.push_back("good reader: " + std::to_string(reply.status) + " " + reply.body);
                            }
                        }
                    }
                } catch (const std::exception& e) {
                    fail(e.what());
                }
                --running;
            });
        }
        auto info = connect();
        int infoRequests = 0;
        while (running > 0) {
            const auto [reply, took] = timedGet(*info, "/v2");
            slowestInfo = std::max(slowestInfo, took);
            EXPECT_EQ(reply.status, 200);
            ++infoRequests;
            std::this_thread::sleep_for(20ms);
        }
        for (auto& client : clients) {
            client.join();
        }
        std::cout << fault.name << ": slowest answers: reader 1 " << slowestGood.count() << " ms, reader 0 "
                  << slowestStuck.count() << " ms, list " << slowestList.count() << " ms, GET /v2 "
                  << slowestInfo.count() << " ms (" << infoRequests << " requests)" << std::endl;
        EXPECT_EQ(failures, std::vector<std::string>{});
        EXPECT_LT(slowestGood, normal_time);
        EXPECT_LT(slowestInfo, normal_time);
        EXPECT_LT(slowestStuck, reader_answer_bound + bound_margin);
        EXPECT_LT(slowestList, reader_answer_bound + bound_margin);

        // Once the card leaves, the reader answers again.
        faulty.remove();
        if (hanging) {
            ASSERT_TRUE(orv::test::answersWithin(*hanging, 5s));
        }
        ASSERT_TRUE(rig.waitForCard(stuck, false));
        const auto start = Clock::now();
        std::optional<orv::test::Reply> answer;
        do {
            answer = connect()->get("/v2/card-readers/" + make_reader_id(stuck));
        } while (answer->status != 200 && orv::test::since(start) < 10s);
        EXPECT_EQ(answer->status, 200) << answer->body;
        EXPECT_EQ(service.stop(), 0);
    }
}

// A new install has no known-card list of its own beside the program: Debian's describes the card.
TEST_F(CardReadersService, DescribesACardOnAFreshInstall)
{
    constexpr char debian_list[] = "/usr/share/pcsc/smartcard_list.txt";
    if (!std::filesystem::exists(debian_list)) {
        GTEST_SKIP() << debian_list << " is missing (package pcsc-tools)";
    }
    PcscRig rig;
    VirtualCard card(std::make_shared<ScriptedCard>(card_atr));
    rig.insert(card, rig.reader(0));
    service.start();
    const auto reply = connect()->get("/v2/card-readers/" + make_reader_id(rig.reader(0).name));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(reply.body.find("Belgium Electronic ID card"), std::string::npos) << reply.body;
    EXPECT_EQ(service.stop(), 0);
}

// pcscd stopped and started again (new readers on the same socket) while the service runs.
TEST_F(CardReadersService, APcscdStartedAgainServesTheNextRequest)
{
    std::string readerName;
    {
        PcscRig rig;
        readerName = rig.reader(0).name;
        VirtualCard card(std::make_shared<ScriptedCard>(card_atr));
        rig.insert(card, rig.reader(0));
        service.start();
        const auto reply = connect()->get("/v2/card-readers");
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(listed(reply.body, readerName).atr, card_atr.toHexString());
    }
    // Without pcscd the readers cannot be listed.
    EXPECT_NE(connect()->get("/v2/card-readers").status, 200);

    PcscRig again;
    const auto otherAtr = ByteBuffer::fromHexString("3B8F8001804F0CA000000306030001000000006A");
    VirtualCard card(std::make_shared<ScriptedCard>(otherAtr));
    again.insert(card, again.reader(1));
    const auto reply = connect()->get("/v2/card-readers");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(listed(reply.body, again.reader(0).name).atr, std::nullopt) << reply.body;
    EXPECT_EQ(listed(reply.body, again.reader(1).name).atr, otherAtr.toHexString()) << reply.body;
    const auto one = connect()->get("/v2/card-readers/" + make_reader_id(again.reader(1).name));
    EXPECT_EQ(one.status, 200) << one.body;
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
