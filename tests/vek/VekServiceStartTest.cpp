// Starts of the real program on damaged, shared and fresh data folders: a stored file that
// cannot be read is kept aside and the service serves, one service per data folder, the port
// setting is a TCP port, and the files get their modes whatever the umask.
#include "support/AsAnotherUser.hpp"
#include "support/PrivateMounts.hpp"
#include "support/ServiceProcess.hpp"
#include "support/TempFolder.hpp"
#include "support/TlsConnection.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using orv::test::ServiceProcess;
using orv::test::TlsConnection;

constexpr char key_file[] = "keys/Orvanta%20Key.pem";

// GET /v2 trusting only the certificate the data folder binds to the port.
int infoStatus(const ServiceProcess& service)
{
    return TlsConnection(service.port(), service.certificatePem(), 30s).get("/v2").status;
}

// Until the service serves, or has ended (on the default port, which may be taken): a stop sent
// while it starts is not waited for here.
void settle(ServiceProcess& service)
{
    EXPECT_TRUE(orv::test::waitUntil(
        [&] { return !service.running() || service.log().find("Serving with the plug-ins") != std::string::npos; },
        30s));
    service.stop();
}

// The files set aside beside `stored`, with their bytes.
std::vector<std::string> keptAside(const fs::path& stored)
{
    std::vector<std::string> contents;
    const std::string prefix = stored.filename().string() + ".damaged-";
    for (const auto& entry : fs::directory_iterator(stored.parent_path())) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            contents.push_back(orv::test::readFile(entry.path()));
        }
    }
    return contents;
}

struct Damage {
    const char* name;
    const char* file;
    // The damaged bytes to write; nullopt removes the file.
    std::function<std::optional<std::string>(const std::string& good)> damaged;
    // The bytes go to a file outside the data folder, and the stored file becomes a link to it.
    bool link = false;
};

std::string oneByteChanged(std::string text)
{
    // Past the first line of a PEM file or the start of a JSON object.
    const std::size_t at = text.size() / 2;
    text[at] = text[at] == 'X' ? 'Y' : 'X';
    return text;
}

const Damage damages[] = {
    {"a key file of garbage", key_file, [](const std::string&) { return std::string("\x01\x02 not a key"); }},
    {"an empty key file", key_file, [](const std::string&) { return std::string(); }},
    {"no key file", key_file, [](const std::string&) { return std::nullopt; }},
    {"a key file that is a link elsewhere", key_file, [](const std::string& good) { return good; }, true},
    {"a binding table of garbage", "ssl_bindings", [](const std::string&) { return std::string("\xff\xfe\n"); }},
    {"a binding table with one byte changed", "ssl_bindings", oneByteChanged},
    {"no binding table", "ssl_bindings", [](const std::string&) { return std::nullopt; }},
    {"orv.json with one byte changed", "orv.json", oneByteChanged},
    {"orv.json of garbage", "orv.json", [](const std::string&) { return std::string("{\"config\":"); }},
    {"no orv.json", "orv.json", [](const std::string&) { return std::nullopt; }},
    {"no index of the Root store", "stores/Root/index", [](const std::string&) { return std::nullopt; }},
};

class DamagedDataFolder : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedDataFolder, TheDamagedFileIsKeptAsideAndTheServiceServes)
{
    const Damage& damage = GetParam();
    ServiceProcess service(ORV_VEK_SERVICE_PATH);
    service.start();
    ASSERT_EQ(infoStatus(service), 200);
    ASSERT_EQ(service.stop(), 0);

    const fs::path stored = service.dataFolder() / damage.file;
    const auto bytes = damage.damaged(orv::test::readFile(stored));
    const orv::test::TempFolder outside;
    fs::remove(stored);
    if (bytes && damage.link) {
        orv::test::writeFile(outside.path() / "target", *bytes);
        fs::create_symlink(outside.path() / "target", stored);
    } else if (bytes) {
        orv::test::writeFile(stored, *bytes);
    }
    service.start();
    EXPECT_EQ(infoStatus(service), 200);
    if (bytes) {
        EXPECT_EQ(keptAside(stored), std::vector<std::string>{*bytes});
        EXPECT_NE(service.log().find("cannot be used"), std::string::npos) << service.log();
    }
    EXPECT_EQ(service.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(EachStoredFile, DamagedDataFolder, ::testing::ValuesIn(damages),
                         [](const auto& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// The settings file that is not JSON is kept aside too; the service goes on with the defaults
// (and so the default port, which this test does not need to get).
TEST(DamagedSettings, AreKeptAsideWithTheirBytes)
{
    ServiceProcess service(ORV_VEK_SERVICE_PATH);
    service.setSettingsText("{\"port\": 1");
    service.launch();
    EXPECT_TRUE(service.waitForLog("orv_config.json\" cannot be used", 30s)) << service.log();
    EXPECT_EQ(keptAside(service.dataFolder() / "orv_config.json"), std::vector<std::string>{"{\"port\": 1"});
    settle(service);
}

// A stop that comes while the service still starts ends it once the start is through; it used to
// be lost, and the service served on.
TEST(StopDuringTheStart, EndsTheService)
{
    ServiceProcess service(ORV_VEK_SERVICE_PATH);
    service.launch();
    ASSERT_TRUE(orv::test::waitUntil([&] { return !service.log().empty(); }, 30s));
    service.signal(SIGTERM);
    EXPECT_EQ(service.wait(30s), 0) << service.log();
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).string()] = orv::test::readFile(entry.path());
        }
    }
    return files;
}

std::string outputOf(orv::test::ChildProcess& process)
{
    std::string text;
    while (auto line = process.readLine(5s)) {
        text += *line + "\n";
    }
    return text;
}

TEST(OneServicePerDataFolder, ASecondServiceEndsAtOnceAndChangesNothing)
{
    ServiceProcess service(ORV_VEK_SERVICE_PATH);
    service.start();
    const auto before = snapshot(service.dataFolder());
    auto second = service.launchAnother();
    EXPECT_EQ(second->wait(10s), 1);
    EXPECT_NE(outputOf(*second).find("Another vek-service uses the data folder"), std::string::npos);
    EXPECT_EQ(snapshot(service.dataFolder()), before);
    EXPECT_EQ(infoStatus(service), 200);
    EXPECT_EQ(service.stop(), 0);
}

// Started at the same moment on a fresh folder: one ends, and the one that stays serves the
// certificate on disk.
TEST(OneServicePerDataFolder, OfTwoStartedAtOnceTheSurvivorServesTheCertificateOnDisk)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ServiceProcess service(ORV_VEK_SERVICE_PATH);
        service.launch();
        auto other = service.launchAnother();
        std::optional<int> otherEnd;
        ASSERT_TRUE(orv::test::waitUntil(
            [&] {
                otherEnd = other->wait(0ms);
                return otherEnd || !service.running();
            },
            30s));
        if (otherEnd) {
            EXPECT_EQ(*otherEnd, 1);
            ASSERT_TRUE(service.waitForLog("Serving with the plug-ins", 30s)) << service.log();
        } else {
            EXPECT_EQ(service.wait(1s), 1);
            ASSERT_TRUE(orv::test::waitUntil([&] {
                return orv::test::readFile(service.dataFolder() / "orv.log").find("Serving with the plug-ins") !=
                       std::string::npos;
            }, 30s));
        }
        EXPECT_EQ(infoStatus(service), 200);
        if (otherEnd) {
            EXPECT_EQ(service.stop(), 0);
        } else {
            other->signal(SIGTERM);
            EXPECT_EQ(other->wait(30s), 0);
        }
    }
}

// A port setting that names no TCP port is warned of and not used, cut or not.
TEST(PortSetting, OnlyATcpPortIsUsed)
{
    for (const std::string value : {"0", "65536", "70000", "\"abc\""}) {
        SCOPED_TRACE(value);
        ServiceProcess service(ORV_VEK_SERVICE_PATH);
        service.setSetting("port", value);
        service.launch();
        EXPECT_TRUE(service.waitForLog("JSON field \"port\" is not", 30s)) << service.log();
        settle(service);
        // 70000 cut to 16 bits would be 4464, shown after an address; the digits alone also turn
        // up in the lines' microseconds and thread ids.
        EXPECT_EQ(service.log().find(":4464"), std::string::npos);
    }
}

// Runs the program with the program-data folder on a full tmpfs of its own (a private mount
// namespace) holding a copy of `content`; the last argument of the wrapper is the program.
std::unique_ptr<orv::test::ChildProcess> launchOnAFullDisk(const ServiceProcess& service, const fs::path& content)
{
    const std::string script =
        "mount -t tmpfs -o size=4m tmpfs \"$1\" && cp -a \"$2\"/. \"$1\"/ && "
        "{ dd if=/dev/zero of=\"$1\"/fill bs=64k >/dev/null 2>&1; true; } && exec \"$3\"";
    return service.launchAnother({"unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script, "sh",
                                  service.programData().string(), content.string()});
}

// A complete data folder on a full disk still starts; a fresh one says why it cannot.
TEST(FullDisk, ACompleteFolderStartsAndAFreshOneSaysWhy)
{
    if (!orv::test::private_mounts_permitted()) {
        GTEST_SKIP() << "mounts in a private mount namespace are refused here";
    }
    ServiceProcess service(ORV_VEK_SERVICE_PATH);
    // The second start gives the certificate its identified subject; from then on the folder
    // is complete: a start finds everything it needs.
    for (int start = 0; start < 2; ++start) {
        service.start();
        ASSERT_EQ(service.stop(), 0);
    }
    const orv::test::TempFolder copy;
    fs::copy(service.programData(), copy.path(), fs::copy_options::recursive);
    auto full = launchOnAFullDisk(service, copy.path());
    EXPECT_TRUE(orv::test::waitUntil(
        [&] {
            try {
                return !full->wait(0ms) && infoStatus(service) == 200;
            } catch (const std::exception&) {
                return false;
            }
        },
        30s));
    full->signal(SIGTERM);
    EXPECT_EQ(full->wait(30s), 0);

    ServiceProcess fresh(ORV_VEK_SERVICE_PATH);
    fs::create_directories(fresh.dataFolder());
    orv::test::writeFile(fresh.dataFolder() / "orv_config.json", "{\"port\":" + std::to_string(fresh.port()) + "}");
    const orv::test::TempFolder settingsOnly;
    fs::copy(fresh.programData(), settingsOnly.path(), fs::copy_options::recursive);
    auto failing = launchOnAFullDisk(fresh, settingsOnly.path());
    EXPECT_EQ(failing->wait(30s), 1);
    EXPECT_NE(outputOf(*failing).find("the service could not start"), std::string::npos);
}

using orv::test::AsAnotherUser;

// Until the other user's service serves; then stopped, with its exit code.
std::optional<int> serveAndStop(const ServiceProcess& service, orv::test::ChildProcess& process)
{
    EXPECT_TRUE(orv::test::waitUntil(
        [&] {
            try {
                return !process.wait(0ms) && infoStatus(service) == 200;
            } catch (const std::exception&) {
                return false;
            }
        },
        30s));
    process.signal(SIGTERM);
    return process.wait(30s);
}

// A stored file its service cannot read is kept aside as a damaged one; a data folder it cannot
// write ends the start with a message that says why.
TEST(AnotherUser, AnUnreadableFileIsKeptAsideAndAReadOnlyFolderSaysWhy)
{
    if (!AsAnotherUser::possible()) {
        GTEST_SKIP() << "needs root and setpriv to run the service as another user";
    }
    for (const std::string file : {std::string(key_file), std::string("ssl_bindings"), std::string("orv.json")}) {
        SCOPED_TRACE(file);
        ServiceProcess service(ORV_VEK_SERVICE_PATH);
        fs::create_directories(service.dataFolder());
        orv::test::writeFile(service.dataFolder() / "orv_config.json",
                             "{\"port\":" + std::to_string(service.port()) + "}");
        const AsAnotherUser user(service);
        auto first = user.launch();
        ASSERT_EQ(serveAndStop(service, *first), 0);

        const fs::path stored = service.dataFolder() / file;
        const std::string bytes = orv::test::readFile(stored);
        fs::permissions(stored, fs::perms::none);
        auto second = user.launch();
        EXPECT_EQ(serveAndStop(service, *second), 0);
        EXPECT_EQ(keptAside(stored), std::vector<std::string>{bytes});

        if (file == "orv.json") {
            fs::permissions(service.dataFolder(), fs::perms::owner_read | fs::perms::owner_exec |
                                                      fs::perms::group_read | fs::perms::group_exec |
                                                      fs::perms::others_read | fs::perms::others_exec);
            auto readOnly = user.launch();
            EXPECT_EQ(readOnly->wait(30s), 1);
            EXPECT_NE(outputOf(*readOnly).find("the service could not start"), std::string::npos);
            fs::permissions(service.dataFolder(), fs::perms::owner_all, fs::perm_options::add);
        }
    }
}

mode_t modeOf(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(FileModes, AreTheirOwnWhateverTheUmask)
{
    ServiceProcess service(ORV_VEK_SERVICE_PATH);
    const mode_t previous = ::umask(0);
    try {
        service.start();
    } catch (...) {
        ::umask(previous);
        throw;
    }
    ::umask(previous);
    const fs::path data = service.dataFolder();
    const std::map<std::string, mode_t> expected = {
        {"stores", 0755},   {"stores/Root", 0755},
        {"keys", 0700},     {key_file, 0600},      {"orv.lock", 0600}, {"ssl_bindings", 0644},
        {"orv.json", 0644}, {"orv.log", 0600},
    };
    for (const auto& [name, mode] : expected) {
        EXPECT_EQ(modeOf(data / name), mode) << name;
    }
    for (const auto& entry : fs::directory_iterator(data / "stores" / "Root")) {
        EXPECT_EQ(modeOf(entry.path()) & 0022, 0u) << entry.path();
    }
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
