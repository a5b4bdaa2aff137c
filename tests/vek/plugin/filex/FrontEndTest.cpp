// The service's file-exchange front end over HTTPS: a page's file into a mapped folder and back.
#include "vek/plugin/filex/ContainerPage.hpp"
#include "vek/plugin/filex/DownloadForm.hpp"

#include "support/AuthenticationToken.hpp"
#include "support/ChildProcess.hpp"
#include "support/HttpsClient.hpp"
#include "support/PrivateMounts.hpp"
#include "support/TlsConnection.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <future>
#include <random>
#include <regex>

namespace {

namespace fs = std::filesystem;
using orv::test::ContainerPage;
using orv::test::FileExchangeService;
using orv::test::HeaderList;
using orv::test::HttpsReply;
using orv::test::MappedFolders;
using orv::test::readFile;
using orv::test::treeOf;

using Field = orv::test::FormField;
const std::string& form_type = orv::test::download_form_type;
constexpr const char* boundary = orv::test::download_boundary;

std::string form(const std::vector<Field>& fields) { return orv::test::download_form(fields); }

// Bytes that hold line ends, dashes and the boundary's beginning, as files do.
std::string awkward_bytes(std::size_t size)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) {
        // The cast keeps the low eight bits of each draw, so zero bytes and bytes above 127 turn
        // up too.
        byte = static_cast<char>(random());
    }
    // Each run written here is 22 bytes: a line end, two dashes and 18 characters of the boundary,
    // the same length as what it replaces, so the size holds. Steps of 4093 drift by three against
    // blocks of 4096: the run at 4093 crosses the edge at 4096, the one at 8186 crosses 8192. A
    // parser that looks for the boundary one block at a time gets split matches to deal with. The
    // 40 spare bytes keep the last run inside the string.
    for (std::size_t at = 0; at + 40 < size; at += 4093) {
        bytes.replace(at, 22, "\r\n--" + std::string(boundary).substr(0, 18));
    }
    return bytes;
}

// Plays the page that talks to the front end over HTTPS, while the inherited mapping calls prepare
// the service. Each test gets a new fixture, and with it a folder mapped as type "Invoices" of
// entity "Docs". The words are seen from the page: "download" stores a file in the folder and
// "upload" hands it back.
class FrontEndTest : public ContainerPage {
protected:
    // Members are initialised before this body runs, so `root` already exists when it is mapped.
    FrontEndTest() { map("Docs", "Invoices", root); }

    // Takes the body as raw text, not as fields, so that a test can also send a form that is cut
    // short or is no form at all. The origin goes on in one place because the front end refuses a
    // request without it.
    HttpsReply download(const std::string& body, const std::string& contentType = form_type,
                        const HeaderList& headers = {}) const
    {
        HeaderList sent = headers;
        sent.emplace_back("Origin", FileExchangeService::page_origin);
        return page.request("POST", std::string(FileExchangeService::base_path) + "download", sent, body, contentType);
    }
    // The request is JSON, unlike the form a download needs. On success the answer is the file's
    // bytes, on failure JSON with a code.
    HttpsReply upload(const std::string& body) const
    {
        return page.request("POST", std::string(FileExchangeService::base_path) + "upload",
                            {{"Origin", FileExchangeService::page_origin}}, body);
    }
    // Only for answers whose body is JSON with a "code"; a file handed back by `upload` has none
    // to read.
    static int codeOf(const HttpsReply& reply) { return reply.json().at("code").as_integer(); }

    // The order is relied on: tests overwrite index 1 to change the type, and insert at index 3 to
    // place a field before the file.
    std::vector<Field> fields(const std::string& filename, const std::string& bytes) const
    {
        return {{"entity", "Docs"}, {"type", "Invoices"}, {"filename", filename}, {"file", bytes}};
    }

    fs::path root = folders.make("Documents");
    // Port and certificate are read once, when the fixture is built. A test that starts the
    // service again has to replace this client.
    orv::test::HttpsClient page{fx.process().port(), fx.process().certificatePem()};
};

TEST_F(FrontEndTest, BytesArriveAndReturnUnchanged)
{
    // Three mebibytes, 3145728 bytes, so the file is far larger than one small read or write.
    const std::string bytes = awkward_bytes(3 << 20);
    auto sent = fields("report.pdf", bytes);
    // In a form the folders are one text, split at commas with the blanks around each name
    // dropped: " 2024 , Q1 " becomes 2024/Q1. Neither folder exists yet, so the download has to
    // make both.
    sent.insert(sent.begin() + 3, {"rel_path", " 2024 , Q1 "});
    const auto stored = download(form(sent));
    ASSERT_EQ(stored.status, 200) << stored.body;
    const auto data = stored.json().at("data");
    const fs::path file = root / "2024" / "Q1" / "report.pdf";
    EXPECT_EQ(data.at("path").as_string(), file.string());
    EXPECT_EQ(data.at("rel_path").serialize(), R"(["2024","Q1"])");
    EXPECT_EQ(data.at("app_id").as_string(), "shop.example");
    EXPECT_EQ(data.at("name").as_string(), "report.pdf");
    EXPECT_EQ(data.at("extension").as_string(), ".pdf");
    EXPECT_EQ(data.at("size").as_number().to_uint64(), bytes.size());
    EXPECT_FALSE(data.at("is_dir").as_bool());
    // The whole text has to match, so a fraction of a second or a zone at the end would fail.
    EXPECT_TRUE(std::regex_match(data.at("last_modification_time").as_string(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
    EXPECT_EQ(readFile(file), bytes);
    EXPECT_EQ(orv::test::fileOwner(file), MappedFolders::owner());
    // Just the one name may be there: a temporary copy left beside the file would show up as a
    // second entry.
    EXPECT_EQ(treeOf(root / "2024" / "Q1"), std::vector<std::string>{"report.pdf"});

    // Here "rel_path" is a JSON array, not the comma-separated text of the form.
    const auto back = upload(R"({"entity":"Docs","type":"Invoices","filename":"report.pdf","rel_path":["2024","Q1"]})");
    ASSERT_EQ(back.status, 200);
    EXPECT_EQ(back.body, bytes);
    EXPECT_EQ(back.header("Content-Type"), "application/pdf");
    EXPECT_EQ(back.header("Content-Length"), std::to_string(bytes.size()));

    // The file before the fields that name its place; a second download replaces the first.
    const std::vector<Field> fileFirst = {{"file", "second"}, {"entity", "Docs"}, {"type", "Invoices"},
                                          {"rel_path", "2024,Q1"}, {"filename", "report.pdf"}};
    ASSERT_EQ(download(form(fileFirst)).status, 200);
    // Six bytes take the place of three mebibytes, so a write that kept the old file's tail would
    // show here.
    EXPECT_EQ(readFile(file), "second");
    EXPECT_EQ(treeOf(root / "2024" / "Q1"), std::vector<std::string>{"report.pdf"});
}

TEST_F(FrontEndTest, FailuresAreAnsweredWithTheirCodes)
{
    // This file exists and can be read, so the later requests for it fail for their own reason and
    // not with 358.
    orv::test::writeFile(root / "kept.txt", "kept");
    MappedFolders::giveToOwner(root / "kept.txt");
    folders.make("Documents/folder");
    // The status is 412 throughout and the code tells the cases apart: 801 for a body that is no
    // form, is cut off or lacks a field, 356 for an unknown type, 360 for an unknown entity, and
    // 354 where a folder already has the file's name.
    const struct {
        std::string body;
        std::string contentType;
        int status;
        int code;
    } downloads[] = {
        {R"({"entity":"Docs"})", "application/json", 412, 801},
        {form({{"entity", "Docs"}, {"type", "Nope"}, {"filename", "x"}, {"file", "x"}}), form_type, 412, 356},
        {form({{"entity", "Nobody"}, {"type", "Invoices"}, {"filename", "x"}, {"file", "x"}}), form_type, 412, 360},
        {form({{"entity", "Docs"}, {"type", "Invoices"}, {"filename", "x"}}), form_type, 412, 801},
        {form({{"type", "Invoices"}, {"filename", "x"}, {"file", "x"}}), form_type, 412, 801},
        {form(fields("x", "x")).substr(0, 150), form_type, 412, 801},
        {form(fields("folder", "x")), form_type, 412, 354},
    };
    for (const auto& c : downloads) {
        const auto reply = download(c.body, c.contentType);
        EXPECT_EQ(reply.status, c.status) << c.body;
        EXPECT_EQ(codeOf(reply), c.code) << c.body;
    }
    // Hostile names, for either direction: refused, nothing made, the file outside unchanged.
    const fs::path outside = folders.make("outside");
    orv::test::writeFile(outside / "canary", "keep");
    // With this link "out/canary" holds no ".." and looks as if it lay below the root, yet it
    // leads outside. A check of the text alone would let it pass.
    fs::create_directory_symlink(outside, root / "out");
    // Taken after the link and the canary are in place, and from the base rather than the root, so
    // that a file made beside the mapped folder is noticed as well.
    const auto before = treeOf(folders.base());
    for (const char* name : {"..", "a/../../x", "/etc/passwd", "..\\\\x", "out/canary", "../outside/canary"}) {
        // The same name gives 352 when storing and 351 when fetching. The name with backslashes
        // holds two of them in the C++ string, which the JSON body turns into one.
        EXPECT_EQ(codeOf(download(form(fields(name, "bad")))), 352) << name;
        EXPECT_EQ(codeOf(upload(std::string(R"({"entity":"Docs","type":"Invoices","filename":")") + name + "\"}")), 351)
            << name;
    }
    EXPECT_EQ(treeOf(folders.base()), before);
    // Comparing trees compares names, so an overwritten canary needs a look at its content.
    EXPECT_EQ(readFile(outside / "canary"), "keep");

    // A folder asked for as a file is 351 here, where storing over one gave 354. An absent file is
    // 358.
    const struct {
        const char* body;
        int code;
    } uploads[] = {
        {R"({"entity":"Docs","type":"Invoices","filename":"folder"})", 351},
        {R"({"entity":"Docs","type":"Invoices","filename":"missing"})", 358},
        {R"({"entity":"Docs","type":"Nope","filename":"kept.txt"})", 356},
        {R"({"entity":"Docs","filename":"kept.txt"})", 801},
    };
    for (const auto& c : uploads) {
        EXPECT_EQ(codeOf(upload(c.body)), c.code) << c.body;
    }
    // The log comes from another process and may lag behind the answer, hence the wait.
    EXPECT_TRUE(fx.process().waitForLog("JSON field \"type\" not found in input data"));
    // Entity, type and file are all valid, so the absent origin is what brings 805.
    const auto noOrigin = page.request("POST", std::string(FileExchangeService::base_path) + "upload", {},
                                       R"({"entity":"Docs","type":"Invoices","filename":"kept.txt"})");
    EXPECT_EQ(codeOf(noOrigin), 805);
    // Only the exact addresses, POST only.
    EXPECT_EQ(page.request("POST", std::string(FileExchangeService::base_path) + "download/x",
                           {{"Origin", FileExchangeService::page_origin}}, "{}").status, 404);
    // The address is right and the method wrong, which is 405 and not 404.
    EXPECT_EQ(page.request("GET", std::string(FileExchangeService::base_path) + "download",
                           {{"Origin", FileExchangeService::page_origin}}).status, 405);
}

// Each download waits on a request of its own to the same service: more of them than the
// service has handler threads all complete.
TEST_F(FrontEndTest, MoreConcurrentDownloadsThanHandlerThreadsAllComplete)
{
    // Has to stay above the number of handler threads, or the test no longer shows what its name
    // says.
    constexpr int downloads = 80;
    std::vector<std::future<HttpsReply>> replies;
    for (int i = 0; i < downloads; ++i) {
        // The loop keeps the futures and does not wait, so the requests overlap. Each file has its
        // own name and a letter by number: f27 holds 1000 times "b", as 27 % 26 is 1.
        replies.push_back(page.requestAsync("POST", std::string(FileExchangeService::base_path) + "download",
                                            {{"Origin", FileExchangeService::page_origin}},
                                            form(fields("f" + std::to_string(i), std::string(1000, 'a' + i % 26))),
                                            form_type));
    }
    // All answers are collected before a file is read, since a download is finished only when its
    // answer is in.
    for (int i = 0; i < downloads; ++i) {
        const auto reply = replies[i].get();
        EXPECT_EQ(reply.status, 200) << i << " " << reply.body;
    }
    for (int i = 0; i < downloads; ++i) {
        // A status of 200 would not reveal bodies swapped between requests; the letters do.
        EXPECT_EQ(readFile(root / ("f" + std::to_string(i))), std::string(1000, 'a' + i % 26));
    }
}

// A page that stops mid-body leaves neither the file nor its temporary copy; the next works.
TEST_F(FrontEndTest, DownloadCutOffMidBodyLeavesNothing)
{
    const std::string body = form(fields("cut.bin", std::string(2 << 20, 'c')));
    {
        // The braces matter: the connection is destroyed at their end, while the service is still
        // waiting for the rest of the body.
        orv::test::TlsConnection connection(fx.process().port(), fx.process().certificatePem(), std::chrono::seconds(10));
        // Content-Length announces the whole form of a little over two mebibytes, but only the
        // first one is sent. The fields and the start of the file are in that part, so the service
        // has a reason to begin writing.
        connection.send(std::string("POST ") + FileExchangeService::base_path + "download HTTP/1.1\r\nHost: localhost\r\n" +
                        "Origin: " + FileExchangeService::page_origin + "\r\nContent-Type: " + form_type +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 1 << 20));
        // The temporary file is there once the service has begun writing it.
        ASSERT_TRUE(orv::test::waitUntil([&] { return !treeOf(root).empty(); })) << "the download never began";
    }
    // The service notices the broken connection in its own time, so the folder is polled until it
    // is empty.
    EXPECT_TRUE(orv::test::waitUntil([&] { return treeOf(root).empty(); })) << treeOf(root).front();
    ASSERT_EQ(download(form(fields("next.bin", "next"))).status, 200);
    EXPECT_EQ(treeOf(root), std::vector<std::string>{"next.bin"});
}

// The service in a mount namespace of its own where the mapped folder is a small tmpfs: a file
// that does not fit fails with 354 and leaves nothing there; one that fits still arrives.
TEST_F(FrontEndTest, DownloadOntoAFullDiskFailsAndLeavesNothing)
{
    // Unsharing and mounting need rights that many build machines do not give.
    if (!orv::test::private_mounts_permitted()) {
        GTEST_SKIP() << "mounts in a private mount namespace are refused here";
    }
    // The mount point has to exist before the script runs.
    const fs::path small = folders.make("Documents/small");
    // The first service has to end in good order before the second one takes over.
    ASSERT_EQ(fx.process().stop(), 0);
    const std::string owner = std::to_string(MappedFolders::owner());
    // The shell sees the folder as $1 and the service's program as $2. The tmpfs belongs to the
    // folders' owner, so that a failure comes from its size of one mebibyte and not from missing
    // rights. "&&" keeps the service from starting without the mount, and "exec" puts it in the
    // shell's place, so the process launched here is the service itself.
    const std::string script = "mount -t tmpfs -o size=1m,uid=" + owner + ",gid=" + owner +
                               ",mode=0755 tmpfs \"$1\" && exec \"$2\"";
    // Private propagation keeps the mount out of the test's own namespace. The "sh" after the
    // script fills $0, which makes the folder $1.
    auto inside = fx.process().launchAnother({"unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script, "sh",
                                              small.string()});
    std::string lastFailure;
    ASSERT_TRUE(orv::test::waitUntil(
        [&] {
            // Connecting throws as long as the service is not listening; the message is kept for
            // the report and the poll goes on. The zero wait yields nothing while the process
            // runs, so a service that has exited does not count as ready.
            try {
                fx.connect();
                return !inside->wait(std::chrono::milliseconds(0)) && fx.post("list-types", "{}").status == 200;
            } catch (const std::exception& e) {
                lastFailure = e.what();
                return false;
            }
        },
        std::chrono::seconds(30)))
        << lastFailure;
    // A second start may give the service another certificate.
    page = orv::test::HttpsClient(fx.process().port(), fx.process().certificatePem());
    map("Docs", "Small", small);
    // The folder as the service sees it, in its mount namespace.
    const fs::path seen = fs::path("/proc") / std::to_string(inside->pid()) / "root" / small.relative_path();

    // Two mebibytes for a disk of one: the write begins and then runs out of space.
    auto tooLarge = fields("large.bin", std::string(2 << 20, 'L'));
    tooLarge[1].value = "Small";
    const auto failed = download(form(tooLarge));
    EXPECT_EQ(failed.status, 412);
    EXPECT_EQ(codeOf(failed), 354);
    EXPECT_EQ(treeOf(seen), std::vector<std::string>{});

    // A remnant of the failed file would still fill the disk, so this also shows that its space
    // was given back.
    auto fits = fields("fits.bin", "fits");
    fits[1].value = "Small";
    EXPECT_EQ(download(form(fits)).status, 200);
    EXPECT_EQ(treeOf(seen), std::vector<std::string>{"fits.bin"});
    inside->signal(SIGTERM);
    // Status 0 means that the service ended by itself on the signal.
    EXPECT_EQ(inside->wait(std::chrono::seconds(30)), 0);
}

// As root the file is written as the folder's owner: it is theirs, and where they may not write
// nothing is written.
TEST_F(FrontEndTest, ServiceOfRootWritesAsTheFoldersOwner)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the owner rule applies to a service of root";
    }
    ASSERT_EQ(download(form(fields("mine.txt", "mine"))).status, 200);
    EXPECT_EQ(orv::test::fileOwner(root / "mine.txt"), MappedFolders::owner());

    const fs::path locked = folders.make("Locked");
    // Nobody has the write bit, but root is not held back by it. The refusal below therefore shows
    // that the service writes as the owner and not as root.
    fs::permissions(locked, fs::perms(0555));
    map("Docs", "Locked", locked);
    auto refused = fields("x.txt", "x");
    refused[1].value = "Locked";
    EXPECT_EQ(codeOf(download(form(refused))), 352);
    EXPECT_TRUE(fs::is_empty(locked));
}

// Needs services set up differently from the fixture's: one that asks for consent, and one started
// without the file-exchange container.
TEST(FrontEndGateTest, ConsentAndAMissingContainerAreAnsweredWithTheirStatus)
{
    const std::string body = form({{"entity", "Docs"}, {"type", "Invoices"}, {"filename", "x"}, {"file", "x"}});
    {
        FileExchangeService fx{ORV_VEK_SERVICE_PATH, ORV_FILEX_CONTAINER_PATH};
        // Stored before the start, so that the service comes up with consent already switched on
        // for the container.
        fx.process().setSetting("consent", R"({"containers":["file-exchange"],"enabled":true})");
        fx.start();
        orv::test::HttpsClient page{fx.process().port(), fx.process().certificatePem()};
        // The page names its origin and brings a token, and is still answered 401.
        const auto reply = page.request("POST", std::string(FileExchangeService::base_path) + "download",
                                        {{"Origin", FileExchangeService::page_origin},
                                         {"X-Authentication-Token", orv::test::make_authentication_token("page")}},
                                        body, form_type);
        EXPECT_EQ(reply.status, 401) << reply.body;
    }
    // The plain service process has no container to pass the form to, so the same request finds
    // nothing.
    orv::test::ServiceProcess service(ORV_VEK_SERVICE_PATH);
    service.start();
    orv::test::HttpsClient page{service.port(), service.certificatePem()};
    const auto reply = page.request("POST", std::string(FileExchangeService::base_path) + "download",
                                    {{"Origin", FileExchangeService::page_origin}}, body, form_type);
    EXPECT_EQ(reply.status, 404) << reply.body;
    // There is no JSON in this answer, hence no code to read from it.
    EXPECT_TRUE(reply.body.empty());
}

}  // namespace
