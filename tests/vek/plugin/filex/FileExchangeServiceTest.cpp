// The file-exchange container in the real service over HTTPS: the listener's answers around the
// routes, the handler frame's log lines, the mapping file the routes leave, and non-ASCII names.
#include "support/AsAnotherUser.hpp"
#include "support/AuthenticationToken.hpp"
#include "support/FileExchangeService.hpp"
#include "support/MappedFolders.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"
#include "support/TestCrypto.hpp"

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include <future>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orv::test::FileExchangeService;
using orv::test::MappedFolders;
using orv::test::readFile;
using web::json::value;

// Both sides must hold the same key: the constructor hands it to the service, `key` sets it in
// this process, and the mapping file test computes the expected checksum with it.
const char* const test_key = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";

// Each test gets its own service, data folder and mapped folders. The constructor only prepares
// the service; a test calls fx.start() itself, so that it can add settings first, as the consent
// test does.
class FileExchangeServiceTest : public ::testing::Test {
protected:
    FileExchangeServiceTest()
    {
        fx.process().setEnvironment("ORV_INTEGRITY_KEY", std::string(test_key));
        // The value is raw JSON, so a string setting carries its own quotes.
        fx.process().setSetting("log_level", "\"debug\"");
    }

    // create-type without a dialog.
    orv::test::HttpsReply map(const std::string& entity, const std::string& type, const fs::path& folder) const
    {
        return fx.post("create-type", orv::test::create_type_body(entity, type, folder));
    }

    // Only for answers with a JSON body: at() throws when "code" is missing, which fails the test.
    static int codeOf(const orv::test::HttpsReply& reply) { return reply.json().at("code").as_integer(); }

    // Where the service keeps the mapping: its data folder as root, else its user's folder.
    fs::path mappingFile() const
    {
        // The user of this process stands in for the user of the service, which holds as long as
        // both run as the same one. The test that launches the service as another user therefore
        // spells out its folder itself.
        return (geteuid() == 0 ? fx.process().dataFolder() : fx.process().home() / ".config" / "MRD" / "Orvanta") /
               "file_exchange.json";
    }

    // Also for this process, which writes the service's checksummed settings.
    orv::test::ScopedEnvironment key{"ORV_INTEGRITY_KEY", std::string(test_key)};
    // Declared after `key`, so the variable is already set while this member is built and this
    // member is destroyed before `key` is.
    FileExchangeService fx{ORV_VEK_SERVICE_PATH, ORV_FILEX_CONTAINER_PATH};
    MappedFolders folders;
};

TEST_F(FileExchangeServiceTest, ListenerAnswersAroundTheRoutes)
{
    fx.start();
    // Routes match exactly, so the trailing slash of "list-types/" gives 404, while a known route
    // with the wrong method gives 405. An empty body is fine for list-types, which needs no field,
    // but not for list-type: a missing field is 801, one of the wrong JSON type (entity 5) is 800.
    // The last row sends a complete body with an empty origin and gets 805.
    const struct {
        const char* method;
        const char* route;
        const char* body;
        const char* origin;
        int status;
        int code;  // of a 412 answer
    } cases[] = {
        {"POST", "list", "{}", FileExchangeService::page_origin, 404, 0},
        {"GET", "list-types/", "", FileExchangeService::page_origin, 404, 0},
        {"GET", "list-types", "", FileExchangeService::page_origin, 405, 0},
        {"POST", "enabled-containers", "{}", FileExchangeService::page_origin, 405, 0},
        {"GET", "show-modal", "", FileExchangeService::page_origin, 405, 0},
        {"POST", "list-types", "", FileExchangeService::page_origin, 200, 0},
        {"GET", "enabled-containers", "", FileExchangeService::page_origin, 200, 0},
        {"POST", "list-type", "", FileExchangeService::page_origin, 412, 801},
        {"POST", "create-type", R"({"entity":"e"})", FileExchangeService::page_origin, 412, 801},
        {"POST", "list-type", R"({"entity":5,"type":"t"})", FileExchangeService::page_origin, 412, 800},
        {"POST", "list-type", R"({"entity":"e","type":"t"})", "", 412, 805},
    };
    for (const auto& c : cases) {
        const auto reply = fx.request(c.method, c.route, c.body, c.origin);
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.route << " " << reply.body;
        // Rows with another status have 0 as code, and their answers need not carry one, so the
        // body is parsed for 412 alone.
        if (c.status == 412) {
            EXPECT_EQ(codeOf(reply), c.code) << c.route << " " << reply.body;
        }
    }
    const auto preflight = fx.request("OPTIONS", "list-types", "", FileExchangeService::page_origin,
                                      {{"Access-Control-Request-Method", "POST"}});
    EXPECT_LT(preflight.status, 300);
    // The list covers more than the route asked about: it names GET although GET on list-types
    // answered 405 above.
    EXPECT_EQ(preflight.header("Access-Control-Allow-Methods"), "GET, OPTIONS, POST");

    // The entry line comes before the body is read, so a failed request leaves it too.
    EXPECT_TRUE(fx.process().waitForLog("Handled POST list type"));
    // Left by the list-type request with the empty body; the failing create-type request did send
    // an entity and lacked the type.
    EXPECT_TRUE(fx.process().waitForLog("JSON field \"entity\" not found in input data"));
    EXPECT_TRUE(fx.process().waitForLog("Handled GET Enabled containers"));
    // Nothing in this test writes containers.json, yet the GET above answered 200: a missing file
    // is logged and is no error to the caller.
    EXPECT_TRUE(fx.process().waitForLog("The containers config file not found at \""));
}

TEST_F(FileExchangeServiceTest, ConsentGatesTheContainer)
{
    // Enabling consent for file-exchange is what closes the container here: the request below is
    // refused although it carries a token header and goes to a route that otherwise answers 200.
    fx.process().setSetting("consent", R"({"containers":["file-exchange"],"enabled":true})");
    fx.start();
    const auto reply = fx.request("POST", "list-types", "{}", FileExchangeService::page_origin,
                                  {{"X-Authentication-Token", orv::test::make_authentication_token("page")}});
    EXPECT_EQ(reply.status, 401) << reply.body;
    // This refusal has no JSON, unlike the 412 answers, so codeOf() cannot be used on it.
    EXPECT_TRUE(reply.body.empty());
    // The CORS headers of the container (no origin allowed by a "cors" entry here).
    EXPECT_EQ(reply.header("Access-Control-Allow-Credentials"), "true");
}

TEST_F(FileExchangeServiceTest, EnabledContainersAreListedInOrder)
{
    fx.start();
    // Written after the start, so the answer shows that the file is read later than that. "beid"
    // would sort before "file-exchange", so the expected order can only be that of the file.
    orv::test::writeFile(fx.process().dataFolder() / "containers.json", R"(["file-exchange","beid"])");
    const auto reply = fx.request("GET", "enabled-containers");
    EXPECT_EQ(reply.json().at("data").serialize(), R"(["file-exchange","beid"])");
}

// Names pass through as the bytes of their UTF-8 text, into the file system and back.
TEST_F(FileExchangeServiceTest, NonAsciiNamesReachTheFileSystemUnchanged)
{
    fx.start();
    const fs::path root = folders.make("Dokumente-é");
    const auto created = map("Ärger", "Übersicht", root);
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(created.json().at("data").at("abs_path").as_string(), root.string());
    EXPECT_EQ(created.json().at("data").at("entity").as_string(), "Ärger");

    // Each element of rel_path is one folder level, so this makes "Jänner" and, inside it, "日本".
    const auto dirs = fx.post("create-type-dirs", R"({"entity":"Ärger","type":"Übersicht","show_modal":false,"rel_path":["Jänner","日本"]})");
    EXPECT_EQ(dirs.status, 200) << dirs.body;
    EXPECT_TRUE(fs::is_directory(root / "Jänner" / "日本"));
    EXPECT_EQ(fx.post("list-types", "{}").json().at("data").at(0).at("type").as_string(), "Übersicht");
}

TEST_F(FileExchangeServiceTest, MappingFileIsCompactSortedAndChecksummed)
{
    fx.start();
    const fs::path root = folders.make("Documents");
    ASSERT_EQ(map("Docs", "Invoices", root).status, 200);
    // The expected text is put together by hand because the checksum covers its exact bytes: no
    // white space, and the keys of each object in alphabetical order. The root goes in unescaped,
    // which works as long as the temporary path has no quote or backslash.
    const std::string config = R"([{"app_id":"shop.example","entities":[{"entity":"Docs","root":")" + root.string() +
                               R"(","status":"mapped","type":"Invoices"}]}])";
    // The checksum is the Base64 of an HMAC-SHA-256 over the config array alone, not over the
    // object around it. Comparing the whole file also rules out a trailing newline.
    EXPECT_EQ(readFile(mappingFile()),
              R"({"checksum":")" + orv::test::hmacSha256Base64(test_key, config) + R"(","config":)" + config + "}");

    // Other letter case finds the type; the answer keeps the stored case.
    const auto found = fx.post("list-type", R"({"entity":"DOCS","type":"invoices"})");
    EXPECT_EQ(found.json().at("data").at("type").as_string(), "Invoices");

    // Deletion ignores letter case as well. It removes the mapping only: the entry of the app
    // stays with an empty list, and the folder on disk is left alone.
    ASSERT_EQ(fx.post("delete-type", R"({"entity":"docs","type":"INVOICES"})").status, 200);
    EXPECT_NE(readFile(mappingFile()).find(R"("config":[{"app_id":"shop.example","entities":[]}])"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(root));
}

TEST_F(FileExchangeServiceTest, ChangedMappingFileFailsWith901)
{
    fx.start();
    ASSERT_EQ(map("Docs", "Invoices", folders.make("Documents")).status, 200);
    std::string text = readFile(mappingFile());
    // "Invoices" becomes "Jnvoices": still valid JSON of the same length, so only the checksum can
    // reveal the change.
    text.replace(text.find("Invoices"), 1, "J");
    orv::test::writeFile(mappingFile(), text);

    // The requests ask for "Jnvoices", the type as the edited file has it, so a 901 cannot be
    // mistaken for a type that was not found.
    for (const char* route : {"list-types", "list-type", "exists-type", "delete-type"}) {
        const auto reply = fx.post(route, R"({"entity":"Docs","type":"Jnvoices"})");
        EXPECT_EQ(codeOf(reply), 901) << route;
    }
    // Even delete-type, which would otherwise rewrite the file, must leave the evidence as it is.
    EXPECT_EQ(readFile(mappingFile()), text);
}

TEST_F(FileExchangeServiceTest, MappingFileThatIsNotJsonIsKeptAsideAtTheNextChange)
{
    fx.start();
    // No type has been mapped yet, so the folder of the mapping file may not exist.
    fs::create_directories(mappingFile().parent_path());
    orv::test::writeFile(mappingFile(), "{\"config\": [ cut short");
    // Text that does not parse counts as no mappings at all, whereas a file that parses but has a
    // wrong checksum fails with 901. Reading alone must not touch the file; only the create below
    // moves it away.
    EXPECT_EQ(fx.post("list-types", "{}").json().at("data").serialize(), "[]");
    EXPECT_EQ(readFile(mappingFile()), "{\"config\": [ cut short");

    ASSERT_EQ(map("Docs", "Invoices", folders.make("Documents")).status, 200);
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(mappingFile().parent_path())) {
        // rfind with position 0 tests for a prefix; what follows the prefix in the name is left
        // open.
        if (entry.path().filename().string().rfind("file_exchange.json.damaged-", 0) == 0) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), "{\"config\": [ cut short");
    // The new file in its place must be readable again and hold the type just created.
    EXPECT_EQ(fx.post("exists-type", R"({"entity":"Docs","type":"Invoices"})").json().at("data").as_bool(), true);
}

TEST_F(FileExchangeServiceTest, ConcurrentCreatesAreAllKept)
{
    fx.start();
    const fs::path root = folders.make("Documents");
    constexpr int pages = 16;
    std::vector<std::future<orv::test::HttpsReply>> replies;
    for (int i = 0; i < pages; ++i) {
        // The async policy gives each request its own thread; a deferred one would run only at
        // get(), one after the other, and nothing would overlap. `i` is captured by value because
        // the loop changes it while the threads run.
        replies.push_back(std::async(std::launch::async, [&, i] { return map("Docs", "t" + std::to_string(i), root); }));
    }
    for (auto& reply : replies) {
        EXPECT_EQ(reply.get().status, 200);
    }
    // All requests change the same file, so an update lost between reading and writing would leave
    // fewer than 16 types.
    EXPECT_EQ(fx.post("list-types", "{}").json().at("data").size(), static_cast<std::size_t>(pages));
}

// A service of an ordinary user keeps the mapping in that user's folder, works with that user's
// rights alone, and answers 352 when it cannot write the mapping.
TEST_F(FileExchangeServiceTest, UnprivilegedServiceKeepsTheMappingInItsUsersFolder)
{
    if (!orv::test::AsAnotherUser::possible()) {
        GTEST_SKIP() << "needs root and setpriv to run the service as another user";
    }
    fs::create_directories(fx.process().dataFolder());
    // start() is not used in this test, so the port goes into the settings file by hand before the
    // launch.
    orv::test::writeFile(fx.process().dataFolder() / "orv_config.json",
                         "{\"port\":" + std::to_string(fx.process().port()) + "}");
    const orv::test::AsAnotherUser user(fx.process());
    const auto process = user.launch();
    // Connecting has to wait for this line, since launch() is called here in place of start().
    ASSERT_TRUE(fx.process().waitForLog("Serving with the plug-ins", 30s)) << fx.process().log();
    fx.connect();

    // mappingFile() would give the data folder here, because this process is root and the service
    // is not.
    const fs::path folder = fx.process().home() / ".config" / "MRD" / "Orvanta";
    ASSERT_EQ(map("Docs", "Invoices", folders.make("Documents")).status, 200);
    EXPECT_EQ(orv::test::fileOwner(folder / "file_exchange.json"), orv::test::AsAnotherUser::user);
    EXPECT_FALSE(fs::exists(fx.process().dataFolder() / "file_exchange.json"));

    // Takes the write right from the folder's own user. This stops the service only because it
    // does not run as root, which ignores the mode bits.
    fs::permissions(folder, fs::perms(0555));
    const auto refused = map("Docs", "Orders", folders.make("Orders"));
    EXPECT_EQ(codeOf(refused), 352) << refused.body;
    EXPECT_TRUE(fx.process().waitForLog("No access to write the file exchange file to \""));

    // A plain termination request must end in an orderly exit with status 0.
    process->signal(SIGTERM);
    EXPECT_EQ(process->wait(30s), 0) << fx.process().log();
}

}  // namespace
