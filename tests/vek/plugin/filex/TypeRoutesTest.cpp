/*
 * Runs the type routes of the file exchange against one set of expectations, whether the handlers
 * are called in process or a real service is reached over HTTPS. A test posts a route name, a JSON
 * body and an origin; the Transport checks the HTTP status and reduces the reply to an Answer of
 * code and data. RoutesFixture owns the transport and a mapped folder. TypeRoutesTest takes its
 * transport from the test parameter, while TypeRoutesDialogTest is tied to the in-process one
 * because it scripts the folder dialog. Steps within a test build on each other: types created
 * earlier are what later requests list, change or delete.
 */
#include "vek/plugin/filex/TypeRoutes.hpp"

#include "framework/platform/KnownFolders.hpp"
#include "vek/config/VekConfig.hpp"
#include "support/FileExchangeService.hpp"
#include "support/MappedFolders.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orv::vek::plugin::filex;
using orv::test::MappedFolders;
using orv::test::treeOf;
using web::json::value;

// Zero is none of the error codes expected here (352 to 805), so one int can carry either outcome.
constexpr int success = 0;

// On an error, data is JSON null, so reading a member of it with at() throws and fails the test
// instead of giving a default.
struct Answer {
    int code = success;  // the "code" of an error answer, success for a success answer
    value data;
};

// How a test reaches the routes: in process, as the container's table calls them, or through
// the real service over HTTPS.
class Transport {
public:
    // The fixture deletes its transport through a pointer to this base, so the destructor has to
    // be virtual.
    virtual ~Transport() = default;
    virtual Answer post(const std::string& route, const std::string& body, const std::string& origin) = 0;
};

// In process, with a scripted folder dialog that records how it was asked.
class InProcess : public Transport {
public:
    struct Asked {
        std::string initial;
        unsigned int timeout;
    };

    // Calls the handler directly, so no server, TLS or container loading takes part. The same
    // config, mapping and dialog serve each call, which is how a type created by one post is found
    // by the next.
    Answer post(const std::string& route, const std::string& body, const std::string& origin) override
    {
        web::http::http_headers headers;
        // An empty origin leaves the header out altogether instead of sending it empty; that is
        // the request answered with 805.
        if (!origin.empty()) {
            headers.add("Origin", origin);
        }
        headers.add("Content-Type", "application/json");
        // An empty body becomes JSON null, since parsing an empty text would not give a request
        // without members. A malformed body would throw here, before a handler runs.
        const orv::vek::rest::HttpRequest request(web::uri("/" + route), web::uri("/" + route), "POST", headers,
                                                  body.empty() ? value::null() : value::parse(body));
        // Rebuilt for each call because the lambdas capture the local request by reference. Only
        // the three routes that can open the picker are given the dialog.
        const std::map<std::string, std::function<orv::vek::rest::HttpResponse()>> routes{
            {"list-types", [&] { return handle_post_list_types(config, request, mapping); }},
            {"list-type", [&] { return handle_post_list_type(config, request, mapping); }},
            {"exists-type", [&] { return handle_post_exists_type(config, request, mapping); }},
            {"delete-type", [&] { return handle_post_delete_type(config, request, mapping); }},
            {"create-type", [&] { return handle_post_create_type(config, request, mapping, dialog); }},
            {"create-type-dirs", [&] { return handle_post_create_type_dirs(config, request, mapping, dialog); }},
            {"update-type", [&] { return handle_post_update_type(config, request, mapping, dialog); }},
        };
        // An unknown route name throws from at(), so a misspelt route fails the test instead of
        // looking like an error answer.
        const auto response = routes.at(route)();
        const value& answer = response.jsonBody();
        if (answer.at("success").as_bool()) {
            EXPECT_EQ(response.statusCode(), 200);
            return {success, answer.at("data")};
        }
        // EXPECT is used and not ASSERT, which can only stand in a function returning void. The
        // code is returned even when the status is wrong.
        EXPECT_EQ(response.statusCode(), 412);
        return {answer.at("code").as_integer(), value::null()};
    }

    // Declaration order matters from here on: configHome and config take their paths from data,
    // and mapping is built from config. Destruction runs in reverse, so the folder outlasts what
    // uses it.
    orv::test::TempFolder data;
    orv::test::ScopedEnvironment configHome{"XDG_CONFIG_HOME", (data / "config").string()};
    // The 30 is the time-out in seconds that the dialog test expects when a request gives a
    // negative one.
    orv::vek::config::VekConfig config{"https://localhost", 10443, 30, "uid", (data / "data").string(), ""};
    FileExchangeMapping mapping{config};

    std::vector<std::string> answers;  // the dialog's answers, in turn; none left: the user cancels
    std::vector<Asked> asked;
    // Captures this, so the object must stay at one address; the fixture keeps it on the heap
    // behind a unique_ptr. An empty string is the dialog's way to report a cancel.
    folder_dialog_t dialog = [this](const orv::vek::config::VekConfig&, const boost::filesystem::path& initial,
                                    unsigned int timeout) {
        // Recorded before the answer is chosen, so cancelled dialogs are counted too.
        asked.push_back({initial.string(), timeout});
        if (answers.empty()) {
            return std::string();
        }
        // Copied before the erase, which would leave a reference to the front element dangling.
        const std::string answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    };
};

// The real service with the container loaded, called by a page over HTTPS.
class OverHttps : public Transport {
public:
    // GoogleTest builds a new fixture for each test, so each HTTPS case starts a service of its
    // own and can expect an empty type list at first.
    OverHttps() { service.start(); }

    Answer post(const std::string& route, const std::string& body, const std::string& origin) override
    {
        const auto reply = service.post(route, body, origin);
        const value answer = reply.json();
        // Success needs both status 200 and a true flag. A reply with 200 and a false flag falls
        // through and fails the 412 check below.
        if (reply.status == 200 && answer.at("success").as_bool()) {
            return {success, answer.at("data")};
        }
        EXPECT_EQ(reply.status, 412) << reply.body;
        return {answer.at("code").as_integer(), value::null()};
    }

    orv::test::FileExchangeService service{ORV_VEK_SERVICE_PATH, ORV_FILEX_CONTAINER_PATH};
};

// These serve both as parameter values and as test name suffixes, so they may hold only letters,
// digits and underscores.
constexpr char in_process[] = "InProcess";
constexpr char over_https[] = "OverHttps";

// Base is either the plain or the parameterised GoogleTest fixture, which lets both kinds of test
// share the same helpers.
template <class Base>
class RoutesFixture : public Base {
protected:
    explicit RoutesFixture(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {}

    Answer post(const std::string& route, const std::string& body,
                const std::string& origin = orv::test::FileExchangeService::page_origin)
    {
        return transport_->post(route, body, origin);
    }

    // create-type without a dialog on a folder.
    Answer map(const std::string& entity, const std::string& type, const fs::path& root)
    {
        return post("create-type", orv::test::create_type_body(entity, type, root));
    }

    // Keeps the order of the answer, so comparing the result with a vector checks the sorting as
    // well as the content.
    static std::vector<std::string> typeNames(const value& types)
    {
        std::vector<std::string> names;
        for (const auto& type : types.as_array()) {
            names.push_back(type.at("type").as_string());
        }
        return names;
    }

    std::unique_ptr<Transport> transport_;
    MappedFolders folders;
    // Initialised from folders, so it must stay declared after it.
    fs::path root = folders.make("Documents");
};

// A name other than over_https gives the in-process transport. Taking a std::string makes the
// comparison one of text and not of pointers.
std::unique_ptr<Transport> make_transport(const std::string& kind)
{
    if (kind == over_https) {
        return std::make_unique<OverHttps>();
    }
    return std::make_unique<InProcess>();
}

// Every case runs both in process and through the real service.
class TypeRoutesTest : public RoutesFixture<::testing::TestWithParam<const char*>> {
protected:
    // GetParam() works this early because GoogleTest sets the parameter before it constructs the
    // fixture.
    TypeRoutesTest() : RoutesFixture(make_transport(GetParam())) {}
};

// Cases with a folder dialog, whose answers only a test in process can script.
class TypeRoutesDialogTest : public RoutesFixture<::testing::Test> {
protected:
    TypeRoutesDialogTest() : RoutesFixture(std::make_unique<InProcess>()) {}

    // The unchecked cast holds only because the constructor above passes an InProcess; another
    // transport there would make it undefined behaviour.
    InProcess& inProcess() { return static_cast<InProcess&>(*transport_); }
    // This reference and the next point into the transport. The base class is constructed first
    // and destroyed last, so they are valid for the fixture's whole life.
    std::vector<std::string>& answers = inProcess().answers;
    std::vector<InProcess::Asked>& asked = inProcess().asked;
};

// Comparing the serialised text also catches a surplus or missing field. The second request asks
// for DOCS and invoices: lookup ignores case, but the answer keeps the spelling given at creation.
TEST_P(TypeRoutesTest, TypeObjectShowsTheMappedFolder)
{
    const auto created = map("Docs", "Invoices", root);
    ASSERT_EQ(created.code, success);
    value expected = value::object();
    expected["app_id"] = value::string("shop.example");
    expected["entity"] = value::string("Docs");
    expected["type"] = value::string("Invoices");
    expected["abs_path"] = value::string(root.string());
    expected["status"] = value::string("mapped");
    expected["access_mode"] = value::string("rw");
    // Nothing has been put into root at this point, so the count is 0.
    expected["files"] = value::number(0);
    EXPECT_EQ(created.data.serialize(), expected.serialize());
    // Another port of the same host is the same application.
    EXPECT_EQ(post("list-type", R"({"entity":"DOCS","type":"invoices"})", "http://shop.example").data.serialize(),
              expected.serialize());
}

// One application's types through their life, step by step: each step's route, body and answer.
TEST_P(TypeRoutesTest, TypeManagementEdgeCases)
{
    // Without an entity, having no types is a success with an empty list; naming an entity that
    // has none is error 360.
    EXPECT_EQ(post("list-types", "{}").data.serialize(), "[]");
    EXPECT_EQ(post("list-types", R"({"entity":"Docs"})").code, 360);
    // The names tell sort rules apart. Compared in upper case, '_' (0x5F) follows 'B' and 'L',
    // giving ab, Alpha, a_b. Lower case would put a_b first, and a plain byte comparison Alpha.
    for (const char* type : {"zeta", "Alpha", "beta", "ab", "a_b"}) {
        ASSERT_EQ(map("Docs", type, root).code, success) << type;
    }
    // A second entity with a single type shows that a list without an entity spans both, and that
    // deleting its last type makes the entity itself unknown: the repeated delete gives 360, not
    // 356.
    ASSERT_EQ(map("Other", "solo", root).code, success);

    // The order of the rows matters, as the deletes change what later rows find. Code 356 means
    // the entity is known but the type is not, 360 that the entity is unknown, 357 that the type
    // exists already, 801 that a member is missing and 800 that it has the wrong JSON type.
    const struct {
        const char* route;
        const char* body;
        int code;
        // Paging applies after sorting and counts from 1: with size 1, start 2 gives Alpha, the
        // second of five names, and start 6 gives an empty list instead of an error. Start 0 with
        // size 10 still returns all six.
        std::vector<std::string> types;  // the type names of a list answer, in order
        const char* data;                // the JSON text of any other success answer
    } steps[] = {
        {"list-types", R"({"entity":"DOCS"})", success, {"ab", "Alpha", "a_b", "beta", "zeta"}, nullptr},
        {"list-types", R"({"entity":"docs","paging":{"start":1,"size":2,"sort":"desc"}})", success, {"zeta", "beta"}, nullptr},
        {"list-types", R"({"entity":"Docs","paging":{"start":2,"size":1,"sort":"asc"}})", success, {"Alpha"}, nullptr},
        {"list-types", R"({"entity":"Docs","paging":{"start":6,"size":1,"sort":"asc"}})", success, {}, nullptr},
        {"list-types", R"({"paging":{"start":0,"size":10,"sort":"ASC"}})", success, {"ab", "Alpha", "a_b", "beta", "solo", "zeta"}, nullptr},
        {"list-types", R"({"entity":"Docs","paging":{"start":1,"size":1}})", 801, {}, nullptr},
        {"list-types", R"({"entity":5})", 800, {}, nullptr},
        {"list-types", R"({"entity":"Nobody"})", 360, {}, nullptr},
        {"create-type", R"({"entity":"docs","type":"ZETA","show_modal":false,"init_tabs_path":["/"]})", 357, {}, nullptr},
        {"list-type", R"({"entity":"Docs","type":"nope"})", 356, {}, nullptr},
        {"list-type", R"({"entity":"Nobody","type":"zeta"})", 360, {}, nullptr},
        {"list-type", R"({"entity":"Docs"})", 801, {}, nullptr},
        {"list-type", "", 801, {}, nullptr},
        {"exists-type", R"({"entity":"docs","type":"BETA"})", success, {}, "true"},
        {"exists-type", R"({"entity":"Docs","type":"nope"})", success, {}, "false"},
        {"exists-type", R"({"entity":"Nobody","type":"beta"})", 360, {}, nullptr},
        {"delete-type", R"({"entity":"Docs","type":"zeta"})", success, {}, "true"},
        {"delete-type", R"({"entity":"Docs","type":"zeta"})", 356, {}, nullptr},
        {"delete-type", R"({"entity":"Other","type":"solo"})", success, {}, "true"},
        {"delete-type", R"({"entity":"Other","type":"solo"})", 360, {}, nullptr},
        {"list-types", "", success, {"ab", "Alpha", "a_b", "beta"}, nullptr},
    };
    for (const auto& step : steps) {
        const auto answer = post(step.route, step.body);
        EXPECT_EQ(answer.code, step.code) << step.route << " " << step.body;
        // A null data marks a list answer, so an empty types vector is compared too and not
        // skipped, as in the row with start 6.
        if (answer.code == success && step.data == nullptr) {
            EXPECT_EQ(typeNames(answer.data), step.types) << step.route << " " << step.body;
        } else if (answer.code == success) {
            EXPECT_EQ(answer.data.serialize(), step.data) << step.route << " " << step.body;
        }
    }
    // Deleting forgets the mapping only.
    EXPECT_TRUE(fs::is_directory(root));
    // Docs/beta is still mapped here, so the missing origin alone explains the 805.
    EXPECT_EQ(post("list-type", R"({"entity":"Docs","type":"beta"})", "").code, 805);
}

TEST_P(TypeRoutesTest, CreateTypeWithoutDialogTakesOnlyAnExistingAbsoluteFolder)
{
    orv::test::writeFile(root / "file.txt", "x");
    // In a run as root the new file would belong to root, and a refusal for its owner could hide
    // the 358 for not being a folder.
    MappedFolders::giveToOwner(root / "file.txt");
    // 358 is for a well-formed path that is not an existing folder, 352 for a path refused by its
    // form: relative, or containing "..".
    const struct {
        fs::path folder;
        int code;
    } cases[] = {
        {root / "missing", 358},
        {root / "file.txt", 358},
        {"Documents", 352},
        {root / ".." / "Documents", 352},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(map("Docs", "Invoices", c.folder).code, c.code) << c.folder;
    }
    // None of the refused attempts may leave a mapping behind.
    EXPECT_EQ(post("list-types", "{}").data.serialize(), "[]");
}

// Hostile relative paths: refused with 352, nothing made below the root or outside it.
TEST_P(TypeRoutesTest, CreateTypeDirsKeepsEveryPathBelowTheRoot)
{
    const fs::path outside = folders.make("outside");
    orv::test::writeFile(outside / "canary", "keep");
    // The link lies below the root but leads out of it, so a check on the path text alone would
    // let "out/x" through.
    fs::create_directory_symlink(outside, root / "out");
    MappedFolders::giveToOwner(root / "out");
    ASSERT_EQ(map("Docs", "Invoices", root).code, success);
    // Taken after the link and the mapping are in place, so a later difference can only come from
    // the refused requests.
    const auto rootBefore = treeOf(root);
    const auto outsideBefore = treeOf(outside);

    for (const char* relPath : {R"([".."])", R"(["a/../.."])", R"(["/etc"])", R"(["..\\x"])", R"(["a","..","..","x"])",
                                R"(["a\u0000b"])", R"(["out","x"])", R"(["out/x"])", R"(["./x"])"}) {
        const std::string body = std::string(R"({"entity":"Docs","type":"Invoices","show_modal":false,"rel_path":)") + relPath + "}";
        EXPECT_EQ(post("create-type-dirs", body).code, 352) << relPath;
    }
    EXPECT_EQ(treeOf(root), rootBefore);
    EXPECT_EQ(treeOf(outside), outsideBefore);
    EXPECT_EQ(orv::test::readFile(outside / "canary"), "keep");

    // A backslash separates folders as a slash does, so two elements make three levels: 2024, Q1
    // and März.
    const auto made = post("create-type-dirs", R"({"entity":"Docs","type":"Invoices","show_modal":false,"rel_path":["2024","Q1\\März"]})");
    EXPECT_EQ(made.code, success);
    EXPECT_TRUE(fs::is_directory(root / "2024" / "Q1" / "März"));
    // Each level is checked, because a service of root could hand over the last folder and leave
    // the ones above it owned by root.
    for (const fs::path& made : {root / "2024", root / "2024" / "Q1", root / "2024" / "Q1" / "März"}) {
        EXPECT_EQ(orv::test::fileOwner(made), MappedFolders::owner()) << made;
    }
}

TEST_F(TypeRoutesDialogTest, DialogChoosesTheRootAndCancelStoresNothing)
{
    const fs::path other = folders.make("Other");
    // Cancelled: 355, nothing stored; the picker opened at the existing init_tabs_path.
    EXPECT_EQ(post("create-type", R"({"entity":"Docs","type":"Invoices","timeout":-5,"init_tabs_path":[")" + root.string() + R"("]})").code,
              355);
    EXPECT_EQ(post("list-types", "{}").data.serialize(), "[]");
    // ASSERT, because the next lines index into asked.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].initial, root.string());
    EXPECT_EQ(asked[0].timeout, 30u);  // a negative time-out is the configuration's

    // Chosen: mapped there; a missing init_tabs_path opens the picker in the user's home.
    answers = {root.string()};
    const auto created = post("create-type", R"({"entity":"Docs","type":"Invoices","timeout":7.9,"init_tabs_path":["/no/such"]})");
    ASSERT_EQ(created.code, success);
    EXPECT_EQ(created.data.at("abs_path").as_string(), root.string());
    // As root the picker gets an empty start folder; otherwise it gets the home of the user
    // running the test.
    EXPECT_EQ(asked[1].initial, geteuid() == 0 ? "" : framework::platform::user_profile_folder().string());
    // The fraction is dropped, not rounded: 7.9 gives 7.
    EXPECT_EQ(asked[1].timeout, 7u);

    // update-type: cancel leaves the mapping, a choice re-maps; the picker opens at the root.
    EXPECT_EQ(post("update-type", R"({"entity":"Docs","type":"Invoices"})").code, 355);
    answers = {other.string()};
    EXPECT_EQ(post("update-type", R"({"entity":"docs","type":"invoices"})").data.at("abs_path").as_string(), other.string());
    // Index 2 is the cancelled update, made while the type was still mapped to root.
    EXPECT_EQ(asked[2].initial, root.string());
    EXPECT_EQ(post("list-type", R"({"entity":"Docs","type":"Invoices"})").data.at("abs_path").as_string(), other.string());
    EXPECT_EQ(post("update-type", R"({"entity":"Docs","type":"Nope"})").code, 356);

    // create-type-dirs asks for a folder for a new type, or when show_modal asks for it.
    answers = {root.string()};
    EXPECT_EQ(post("create-type-dirs", R"({"entity":"Docs","type":"New","rel_path":["a"]})").code, success);
    EXPECT_TRUE(fs::is_directory(root / "a"));
    // Invoices is mapped already and show_modal is left out, yet the picker opens: only an
    // explicit false suppresses it. The answers are used up, so this counts as a cancel.
    EXPECT_EQ(post("create-type-dirs", R"({"entity":"Docs","type":"Invoices","rel_path":["b"]})").code, 355);
    EXPECT_EQ(asked.back().initial, other.string());
    EXPECT_FALSE(fs::exists(other / "b"));
    // Two pickers for create-type, two for update-type and two for create-type-dirs. The update of
    // the unknown type Nope adds none, so it was refused before asking.
    EXPECT_EQ(asked.size(), 6u);
}

// As root the work runs with the folder owner's rights: what the user may not do gives 352.
TEST_P(TypeRoutesTest, ServiceOfRootActsAsTheFoldersOwner)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the owner rule applies to a service of root";
    }
    const fs::path readOnly = folders.make("ReadOnly");
    // Mode 0555 takes the write right from the owner but would not stop root, so the 352 below
    // shows that the folder is made with the owner's rights.
    fs::permissions(readOnly, fs::perms(0555));
    ASSERT_EQ(map("Docs", "ReadOnly", readOnly).code, success);
    EXPECT_EQ(post("create-type-dirs", R"({"entity":"Docs","type":"ReadOnly","show_modal":false,"rel_path":["x"]})").code, 352);
    EXPECT_FALSE(fs::exists(readOnly / "x"));

    // A folder of root is refused outright.
    const fs::path rootsOwn = folders.base() / "roots";
    // Made directly and not through folders.make(), so it belongs to root, under which this test
    // runs.
    fs::create_directory(rootsOwn);
    EXPECT_EQ(map("Docs", "Roots", rootsOwn).code, 352);
}

TEST_F(TypeRoutesDialogTest, ServiceOfRootRefusesAChosenFolderOfRoot)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the owner rule applies to a service of root";
    }
    const fs::path rootsOwn = folders.base() / "roots";
    fs::create_directory(rootsOwn);
    answers = {rootsOwn.string()};
    // The owner rule covers a folder picked in the dialog as well as one named in the request, and
    // it applies before anything is made inside.
    EXPECT_EQ(post("create-type-dirs", R"({"entity":"Docs","type":"Chosen","rel_path":["x"]})").code, 352);
    EXPECT_FALSE(fs::exists(rootsOwn / "x"));
}

// The generator turns the parameter into the suffix of the test name, as in
// TypeObjectShowsTheMappedFolder/InProcess.
INSTANTIATE_TEST_SUITE_P(Transports, TypeRoutesTest, ::testing::Values(in_process, over_https),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
