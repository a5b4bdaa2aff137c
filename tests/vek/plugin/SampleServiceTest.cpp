// The sample containers installed into the real service and reached over HTTPS on loopback.

#include "vek/plugin/SampleLibrary.hpp"

#include "vek/reader/ReaderId.hpp"

#include "support/InstalledContainer.hpp"
#include "support/PcscRig.hpp"
#include "support/ScriptedCard.hpp"
#include "support/ServiceProcess.hpp"
#include "support/TlsConnection.hpp"
#include "support/VirtualCard.hpp"

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using orv::test::ServiceProcess;
using orv::test::TlsConnection;
using web::json::value;

const std::string first_path = "/v2/containers/sample-v1-2-0";
const std::string other_path = "/v2/containers/sample-other-v3-0-1";

// A body that is not JSON becomes a null value. A later at() on it throws, which fails the test
// or, in a client thread, is caught and recorded.
value json_of(const orv::test::Reply& reply)
{
    try {
        return value::parse(reply.body);
    } catch (const web::json::json_exception&) {
        return value::null();
    }
}

// Counts matches that do not overlap, since the search goes on behind each one: "aa" is found
// twice in "aaaa". `part` must not be empty, or the search would stay at the same place.
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Each test gets its own service with both samples installed but not started. The test starts it
// and, at the end, checks the exit code of stop().
class SampleService : public ::testing::Test {
protected:
    SampleService()
    {
        orv::test::install_container(service, orv::test::sample_container("orv-sample-container"), "sample", "1.2.0");
        orv::test::install_container(service, orv::test::sample_container("orv-sample-container-other"),
                                     "sample-other", "3.0.1");
    }

    // Needs a started service. Every call opens a connection of its own, so threads do not have to
    // share one.
    std::unique_ptr<TlsConnection> connect() const
    {
        return std::make_unique<TlsConnection>(service.port(), service.certificatePem(), std::chrono::seconds(30));
    }

    ServiceProcess service{ORV_VEK_SERVICE_PATH};
};

TEST_F(SampleService, ServesBothSamplesAndForwardsTheirLines)
{
    // The second pass runs on the same installation and shows that a stop leaves the containers
    // usable.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        service.start();
        const auto connection = connect();

        const auto first = connection->get(first_path + "/echo?x=1");
        ASSERT_EQ(first.status, 200) << first.body << service.log();
        const value data = json_of(first).at("data");
        EXPECT_EQ(data.at("id").as_string(), "sample");
        EXPECT_EQ(data.at("method").as_string(), "GET");
        EXPECT_EQ(data.at("relative-uri").as_string(), "/echo?x=1");
        EXPECT_EQ(data.at("origin").as_string(), "https://localhost");
        EXPECT_EQ(data.at("config").at("port").as_integer(), service.port());
        const auto other = connection->get(other_path + "/echo");
        ASSERT_EQ(other.status, 200) << other.body;
        EXPECT_EQ(json_of(other).at("data").at("id").as_string(), "sample-other");

        // The route table's own answers come through the host unchanged.
        EXPECT_EQ(connection->get(first_path + "/echo/").status, 404);
        const auto refused = connection->get(first_path + "/throw?kind=invalid-argument");
        EXPECT_EQ(refused.status, 412);
        // The invalid argument raised in the route comes back as status 412 with code 801 in the
        // body, not as a failure of the host.
        EXPECT_EQ(json_of(refused).at("code").as_integer(), 801);

        // Each line reaches the host's log once, with its library's name.
        const std::string mark = "line-of-start-" + std::to_string(start);
        EXPECT_EQ(connection->get(first_path + "/log?level=1&text=" + mark).status, 200);
        EXPECT_EQ(connection->get(other_path + "/log?level=1&text=" + mark).status, 200);
        // The line of the other sample is requested last, so the test waits for that one before it
        // counts both.
        ASSERT_TRUE(service.waitForLog(mark + " [plugin:sample-other]"));
        const std::string log = service.log();
        // The closing bracket matters: "[plugin:sample]" does not match inside
        // "[plugin:sample-other]", so the two counts stay separate.
        EXPECT_EQ(occurrences(log, mark + " [plugin:sample]"), 1u);
        EXPECT_EQ(occurrences(log, mark + " [plugin:sample-other]"), 1u);
        // Lines of another channel stay inside the library.
        EXPECT_EQ(connection->get(first_path + "/log?level=0&channel=0&text=framework-" + mark).status, 200);
        EXPECT_EQ(occurrences(service.log(), "framework-" + mark), 0u);

        // A stop destroys both instances and unloads the libraries, cleanly (the sanitized
        // program's exit code holds its leak check); the next start loads them again.
        EXPECT_EQ(service.stop(), 0);
    }
}

// The scripted card is built with these bytes, and the reader list must show them again as hex
// text.
const framework::memory::ByteBuffer card_atr =
    framework::memory::ByteBuffer::fromHexString("3B9813400AA503010101AD1311");

// The library's own reader factory beside the host's, on many threads at once.
TEST_F(SampleService, ReadersThroughTheLibrarysOwnFactory)
{
    orv::test::PcscRig rig;
    orv::test::VirtualCard card(std::make_shared<orv::test::ScriptedCard>(card_atr));
    // The card is in place before the service starts, so no client can see reader 0 without it.
    rig.insert(card, rig.reader(0));
    service.start();

    constexpr int threads = 32;
    constexpr int rounds = 5;
    std::mutex mutex;
    // Threads only note their failures, under the mutex; the test checks the list after all of
    // them are joined.
    std::vector<std::string> failures;
    std::vector<std::thread> clients;
    for (int t = 0; t < threads; ++t) {
        clients.emplace_back([&, t] {
            try {
                const auto connection = connect();
                for (int r = 0; r < rounds; ++r) {
                    // Alternates the host's list with the library's: thread 0 begins with the
                    // host's, thread 1 with the library's. In each round 16 threads ask for one
                    // and 16 for the other, 160 requests in all.
                    const bool list = (t + r) % 2 == 0;
                    const auto reply = connection->get(list ? "/v2/card-readers" : first_path + "/readers");
                    // Taken after the reply has arrived, so the requests themselves overlap and
                    // only the checks run one at a time.
                    std::lock_guard<std::mutex> lock(mutex);
                    if (reply.status != 200) {
                        failures.push_back(std::to_string(reply.status) + " " + reply.body);
                        continue;
                    }
                    if (list) {
                        continue;
                    }
                    // Each reader once: the provider was registered once.
                    std::multiset<std::string> names;
                    // Stays empty if reader 0 is not in the list, and then the comparison below
                    // fails too.
                    std::string atr;
                    const value body = json_of(reply);
                    for (const value& reader : body.at("data").as_array()) {
                        names.insert(reader.at("name").as_string());
                        if (reader.at("name").as_string() == rig.reader(0).name) {
                            atr = reader.at("atr").as_string();
                        }
                    }
                    const auto expected = rig.readerNames();
                    // A multiset ignores the order of the readers but keeps duplicates, so a
                    // reader listed twice does not equal the expected names.
                    if (names != std::multiset<std::string>(expected.begin(), expected.end()) ||
                        atr != card_atr.toHexString()) {
                        failures.push_back("readers: " + reply.body);
                    }
                }
            } catch (const std::exception& e) {
                // An exception that left the thread function would end the whole test program. The
                // round's own lock is already released by unwinding, so the mutex can be taken
                // again.
                std::lock_guard<std::mutex> lock(mutex);
                failures.push_back(e.what());
            }
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();
    // The other sample registers no provider: its own factory lists nothing, whatever the host's
    // and the first sample's list.
    const auto other = connect()->get(other_path + "/readers");
    ASSERT_EQ(other.status, 200) << other.body;
    EXPECT_EQ(json_of(other).at("data").serialize(), "[]");
    EXPECT_EQ(service.stop(), 0);
    EXPECT_EQ(service.log().find("already registered"), std::string::npos);
}

}  // namespace
