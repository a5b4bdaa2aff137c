/*
 * Checks how administration requests are turned from JSON into plain structures and how answers
 * are turned back, without a running service. Small helpers build the request text from the inside
 * out: a storage entry goes into a container element, and that into the full body handed to the
 * parser. Refusals are checked on two sides, the exception thrown and the line written to the log.
 * The platform is asked from the system at run time, so the expected values follow the machine the
 * tests run on.
 */
#include "vek/plugin/admin/data/Serializer.hpp"

#include "framework/BasicException.hpp"
#include "framework/sysinfo/SystemInfo.hpp"
#include "support/LogRecorder.hpp"

#include <gtest/gtest.h>

namespace {

using orv::test::LogRecorder;
using orv::vek::admin::ContainerInfo;
using orv::vek::admin::Serializer;
using web::json::value;
namespace logging = framework::logging;

std::vector<ContainerInfo> containers(const std::string& elements)
{
    return Serializer::parseContainerInfo(value::parse(R"({"containerResponses":[)" + elements + "]}"));
}

// `origins` is pasted in as it stands between two keys, so it must end with a comma when given.
// `storage` may hold several entries separated by commas.
std::string element(const std::string& storage, const std::string& origins = {})
{
    return R"({"name":"box","version":"1.0.0",)" + origins + R"("osStorage":[)" + storage + "]}";
}

std::string storage(const std::string& os, const std::string& hash = "AB", const std::string& path = "https://h/p.zip")
{
    return R"({"os":")" + os + R"(","hash":")" + hash + R"(","storagePath":")" + path + R"("})";
}

TEST(AdminSerializer, TakesTheFirstStorageOfThisPlatformInAnyCase)
{
    std::string platform = framework::sysinfo::getPlatform();
    std::string shouted = platform;
    std::transform(shouted.begin(), shouted.end(), shouted.begin(), ::toupper);
    // Three entries in order: win32 with hash 00, this platform in capitals with AB, and its exact
    // spelling with CD. The expected AB shows that the first match wins, even over a later one
    // spelled exactly. This needs a platform whose name is not win32.
    const auto parsed = containers(element(storage("win32", "00", "https://h/w.zip") + "," + storage(shouted) + "," +
                                           storage(platform, "CD", "https://h/later.zip")));
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].id, "box");
    EXPECT_EQ(parsed[0].version, "1.0.0");
    EXPECT_EQ(parsed[0].hash, "AB");
    EXPECT_EQ(parsed[0].storagePath, "https://h/p.zip");
    EXPECT_TRUE(parsed[0].allowedOrigins.empty());
    EXPECT_EQ(
        containers(element(storage(platform), R"("allowedOrigins":["https://a","https://b"],)"))[0].allowedOrigins,
        (std::vector<std::string>{"https://a", "https://b"}));
    // An empty list is valid and gives no containers; only a missing key is an error.
    EXPECT_TRUE(containers("").empty());
}

TEST(AdminSerializer, RefusesMissingKeysWithTheirLogLine)
{
    const std::string platform = framework::sysinfo::getPlatform();
    // Pairs of a body and the log line it must cause. In the third, an entry without "os" stands
    // before a good one for this platform: the request is refused all the same, so a broken entry
    // is not passed over.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"{}", R"(JSON field "containerResponses" not found in input data)"},
        {R"({"containerResponses":[{"version":"1","osStorage":[]}]})", R"(JSON field "name" not found in input data)"},
        {R"({"containerResponses":[)" + element(R"({"hash":"AB"},)" + storage(platform)) + "]}",
         R"(JSON field "os" not found in input data)"},
        {R"({"containerResponses":[)" + element(R"({"os":")" + platform + R"("})") + "]}",
         R"(JSON field "hash" not found in input data)"},
        {R"({"containerResponses":[)" + element(storage(platform, "")) + "]}",
         R"(JSON field "osStorage" does not contain an os setting for )" + platform},
        {R"({"containerResponses":[)" + element(storage("win32")) + "]}",
         R"(JSON field "osStorage" does not contain an os setting for )" + platform},
    };
    for (const auto& [body, line] : cases) {
        // A new recorder for each case, so a line logged by an earlier one cannot satisfy the
        // check.
        const LogRecorder recorder;
        try {
            Serializer::parseContainerInfo(value::parse(body));
            ADD_FAILURE() << "accepted " << body;
        } catch (const framework::InvalidArgumentException& e) {
            // The text is the same in each case and names no field; which one was missing can be
            // learned only from the log.
            EXPECT_STREQ(e.what(), "A required parameter is missing.");
        }
        EXPECT_TRUE(recorder.contains(logging::error, line)) << body;
    }
    // A key of the wrong type surfaces as the JSON library's own exception, unlike a missing key,
    // which gives InvalidArgumentException as in the next line.
    EXPECT_THROW(Serializer::parseWebSocketInfo(value::parse(R"({"name":"x","port":"1"})")), web::json::json_exception);
    EXPECT_THROW(Serializer::parseAtrInfo(value::parse(R"({"hash":"00"})")), framework::InvalidArgumentException);
}

TEST(AdminSerializer, ReadsTheManifestAndWritesTheAnswers)
{
    const auto manifest = Serializer::parseManifest(value::parse(R"({"container":"c.so","hash":"ab"})"));
    EXPECT_EQ(manifest.container, "c.so");
    EXPECT_EQ(manifest.hash, "ab");
    // The "config" key is optional and reads as empty when absent, whereas "container" is
    // required, as the next check shows.
    EXPECT_EQ(manifest.config, "");
    EXPECT_THROW(Serializer::parseManifest(value::parse(R"({"hash":"ab"})")), framework::InvalidArgumentException);

    EXPECT_EQ(orv::vek::admin::certificates_to_json({}, std::nullopt, std::nullopt).serialize(), "{}");
    const framework::memory::ByteBuffer key{1, 2, 3};
    // Keys are written in Base64: the bytes 1, 2, 3 are the bit groups 000000 010000 001000
    // 000011, which give AQID. A key that is not set is left out, as the empty object above shows.
    EXPECT_EQ(orv::vek::admin::certificates_to_json({}, key, key).serialize(), R"({"ssl":"AQID","device":"AQID"})");
    EXPECT_EQ(orv::vek::admin::websocket_infos_to_json({{"a", 1}, {"b", 2}}).serialize(),
              R"([{"name":"a","port":1},{"name":"b","port":2}])");
    // Only the file name is sent, so /x/orv.log becomes orv.log and the folder is not revealed; a
    // bare name stays as it is.
    EXPECT_EQ(orv::vek::admin::log_files_to_json({"/x/orv.log", "y.log"}).serialize(), R"(["orv.log","y.log"])");
}

}  // namespace
