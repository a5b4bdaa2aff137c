// The real program makes its certificate trusted where Linux browsers look: a headless Chromium in
// the service's home reaches it from another local origin with no manual step, after a renewal
// too; uninstall takes the certificate out of every database and store it was put in.
#include "support/AsAnotherUser.hpp"
#include "support/ChildProcess.hpp"
#include "support/HeadlessChromium.hpp"
#include "support/PageServer.hpp"
#include "support/ServiceProcess.hpp"
#include "support/TempFolder.hpp"
#include "windows/crypto/NssTrust.hpp"
#include "windows/crypto/ToolProcess.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using orv::test::ServiceProcess;

// Calls the service from the page's own origin and writes each answer (or the refusal) into the DOM.
std::string page_calling(int port)
{
    // The raw string is cut in two so that the port can be spliced into the URL. Each call catches
    // its own refusal, so the second one starts even after the first has failed. An element that
    // still reads "pending" had no result when the DOM was dumped.
    return R"(<!DOCTYPE html><html><body><pre id="v2">pending</pre><pre id="readers">pending</pre><script>
function call(path, id) {
  return fetch("https://localhost:)" +
           std::to_string(port) + R"(" + path)
    .then(r => r.text().then(t => { document.getElementById(id).textContent = "ANSWER " + r.status + " " + t; }))
    .catch(e => { document.getElementById(id).textContent = "REFUSED " + e; });
}
call("/v2", "v2").then(() => call("/v2/card-readers", "readers"));
</script></body></html>)";
}

// The text the page wrote into the element.
std::string element(const std::string& dom, const std::string& id)
{
    // The length leaves out the opening tag, because end counts from the start of the DOM. The tag
    // for "v2" has 13 characters, so with start 100 and end 126 the result is the 13 characters
    // from 113 on.
    const std::string open = "<pre id=\"" + id + "\">";
    const auto start = dom.find(open);
    if (start == std::string::npos) {
        // An empty text fails the callers' prefix checks, which then print the whole DOM.
        return "";
    }
    const auto end = dom.find("</pre>", start);
    return dom.substr(start + open.size(), end - start - open.size());
}

// Needs a running service. The browser gets the service's home, so it looks for trusted
// certificates in the same place where the service put its own.
void expect_page_reaches(const ServiceProcess& service)
{
    const orv::test::PageServer page(page_calling(service.port()));
    const std::string dom = orv::test::HeadlessChromium(service.home()).dumpDom(page.url());
    // rfind with position 0 can match only at the very start, which makes it a starts-with test.
    EXPECT_EQ(element(dom, "v2").rfind("ANSWER 200 {", 0), 0u) << dom;
    EXPECT_NE(element(dom, "v2").find("\"success\":true"), std::string::npos) << dom;
    // Whatever the readers are, the answer is the service's JSON, not a refused connection.
    EXPECT_EQ(element(dom, "readers").rfind("ANSWER ", 0), 0u) << dom;
    // The value after "success" is left open because a machine without readers may answer with a
    // failure.
    EXPECT_NE(element(dom, "readers").find("\"success\":"), std::string::npos) << dom;
}

// Applied to both sides of a PEM comparison, so that CRLF and LF line ends count as equal:
// "a\r\nb" becomes "a\nb".
std::string without_returns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// The PEM text of the certificate the database holds under the service's nickname; "" when none.
std::string trusted_pem(const fs::path& database)
{
    // The "sql:" prefix selects the SQLite form of the NSS database, the one kept in cert9.db. The
    // options -L -a -n print the one certificate with that nickname as PEM.
    windows::crypto::ToolRun run;
    run.arguments = {"certutil", "-d", "sql:" + database.string(), "-L", "-a", "-n",
                     windows::crypto::nss_trust_nickname};
    const auto result = windows::crypto::runTool(run);
    // A missing database and an unknown nickname both end in "", so a test that expects "" must
    // check separately that the database still exists.
    return result.exitCode == 0 ? without_returns(result.output) : "";
}

// Points the service at a stand-alone authorities folder and update command below world_, so that
// a test run as root leaves the machine's own certificate store alone.
class BrowserTrust : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment has to be set before a test starts the service, since a running process
        // does not see later changes.
        service_.setEnvironment("ORV_CA_CERTIFICATES_DIR", authorities().string());
        service_.setEnvironment("ORV_CA_UPDATE_COMMAND", updater().string());
        fs::create_directories(authorities());
        // The script appends one line per run, which lets updateCount() tell how often the service
        // called it.
        orv::test::writeFile(updater(), "#!/bin/sh\necho updated >> '" + updates().string() + "'\n");
        // The script is run as a program, so it needs the execute bit.
        fs::permissions(updater(), fs::perms::owner_all);
    }

    fs::path database() const { return service_.home() / ".pki" / "nssdb"; }
    fs::path authorities() const { return world_ / "ca-certificates"; }
    fs::path authorityFile() const { return authorities() / "orvanta-localhost.crt"; }
    fs::path updater() const { return world_ / "update-ca-certificates"; }
    fs::path updates() const { return world_ / "updates"; }
    // The script creates the file on its first run, so a missing file means zero runs.
    int updateCount() const
    {
        return fs::exists(updates()) ? static_cast<int>(orv::test::readLines(updates()).size()) : 0;
    }

    // For checks on what stays on disk once the service has ended. A failed ASSERT leaves only
    // this helper; the calling test goes on.
    void startAndStop()
    {
        service_.start();
        ASSERT_EQ(service_.stop(), 0) << service_.log();
    }

    // Declared before service_ and therefore destroyed after it, so the folder and the update
    // script outlast the process that uses them.
    orv::test::TempFolder world_;
    ServiceProcess service_{ORV_VEK_SERVICE_PATH};
};

TEST_F(BrowserTrust, ChromiumReachesTheFreshServiceAndTheRenewedOne)
{
    service_.start();
    expect_page_reaches(service_);
    const std::string first = service_.certificatePem();
    EXPECT_EQ(trusted_pem(database()), without_returns(first));
    ASSERT_EQ(service_.stop(), 0) << service_.log();

    // The first certificate has no identifier yet: the second start renews it.
    service_.start();
    // The two certificates must differ, or the checks below would pass with the first one still in
    // place.
    const std::string renewed = service_.certificatePem();
    ASSERT_NE(renewed, first);
    expect_page_reaches(service_);
    EXPECT_EQ(trusted_pem(database()), without_returns(renewed));
    // Only a service run as root writes to the system authorities. The two updates are one for the
    // first certificate and one for the renewed one.
    if (geteuid() == 0) {
        EXPECT_EQ(without_returns(orv::test::readFile(authorityFile())), without_returns(renewed));
        EXPECT_EQ(updateCount(), 2);
    }
    ASSERT_EQ(service_.stop(), 0) << service_.log();
}

TEST_F(BrowserTrust, UninstallTakesTheCertificateOutOfWhatItWasAddedTo)
{
    fs::create_directories(service_.homes().parent_path() / "units");
    ASSERT_EQ(service_.launchAnother({}, {"install"})->wait(60s), 0);
    startAndStop();
    // Without this check the empty result after the uninstall would prove nothing.
    ASSERT_NE(trusted_pem(database()), "");

    ASSERT_EQ(service_.launchAnother({}, {"uninstall"})->wait(60s), 0);

    EXPECT_EQ(trusted_pem(database()), "");
    EXPECT_TRUE(fs::exists(database() / "cert9.db"));  // the user's database itself stays
    // The skip comes after the database checks, so these count for every user and only the system
    // part is left out.
    if (geteuid() != 0) {
        GTEST_SKIP() << "the system authorities are changed by a root service only";
    }
    EXPECT_FALSE(fs::exists(authorityFile()));
    // One update for adding the certificate and one for taking it out.
    EXPECT_EQ(updateCount(), 2);
}

TEST_F(BrowserTrust, TheSettingsNameTheAuthoritiesFolderAndTheUpdateCommand)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the system authorities are changed by a root service only";
    }
    const fs::path configured = world_ / "configured";
    fs::create_directories(configured);
    // The environment names a command that fails and leaves no line, while its folder stays valid.
    // A count of 1 and an empty authorityFile() path therefore show that the settings win over the
    // environment.
    service_.setEnvironment("ORV_CA_UPDATE_COMMAND", "false");
    service_.setSetting("ca_certificates_dir", "\"" + configured.string() + "\"");
    service_.setSetting("ca_update_command", "\"" + updater().string() + "\"");

    startAndStop();

    EXPECT_EQ(without_returns(orv::test::readFile(configured / "orvanta-localhost.crt")),
              without_returns(service_.certificatePem()));
    EXPECT_FALSE(fs::exists(authorityFile()));
    EXPECT_EQ(updateCount(), 1);
}

// A home whose Chromium keeps its database in the data home gets the certificate there, and no
// second database that would hide it.
TEST_F(BrowserTrust, AnExistingDataHomeDatabaseIsTheOneTrusted)
{
    const fs::path dataDatabase = service_.home() / ".local" / "share" / "pki" / "nssdb";
    fs::create_directories(dataDatabase);
    // The database is created up front with -N; the empty password keeps certutil from asking for
    // one.
    windows::crypto::ToolRun create;
    create.arguments = {"certutil", "-d", "sql:" + dataDatabase.string(), "-N", "--empty-password"};
    ASSERT_EQ(windows::crypto::runTool(create).exitCode, 0);

    service_.start();

    EXPECT_EQ(trusted_pem(dataDatabase), without_returns(service_.certificatePem()));
    // Checked before Chromium runs, so that a folder found here could come only from the service.
    EXPECT_FALSE(fs::exists(service_.home() / ".pki"));
    expect_page_reaches(service_);
    ASSERT_EQ(service_.stop(), 0) << service_.log();
}

// A service that is not root trusts its certificate in its own user's database only.
TEST_F(BrowserTrust, AnUnprivilegedServiceTrustsInItsOwnHomeOnly)
{
    if (!orv::test::AsAnotherUser::possible()) {
        GTEST_SKIP() << "needs root and setpriv to run the service as another user";
    }
    const fs::path other = service_.homes() / "other";
    fs::create_directories(other);
    fs::create_directories(service_.dataFolder());
    // The port goes into the configuration by hand because this process is launched through
    // AsAnotherUser, not through start().
    orv::test::writeFile(service_.dataFolder() / "orv_config.json", "{\"port\":" + std::to_string(service_.port()) + "}");
    const orv::test::AsAnotherUser user(service_);
    const auto process = user.launch();
    // The signal is held back until the service is serving, so that it does not cut the start
    // short.
    ASSERT_TRUE(service_.waitForLog("Serving with the plug-ins", 30s)) << service_.log();
    process->signal(SIGTERM);
    ASSERT_EQ(process->wait(30s), 0) << service_.log();

    EXPECT_NE(trusted_pem(database()), "") << service_.log();
    // lstat looks at the entry itself and does not follow a symbolic link to some other file's
    // owner.
    struct stat status {};
    ASSERT_EQ(lstat((database() / "cert9.db").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, orv::test::AsAnotherUser::user);
    EXPECT_FALSE(fs::exists(other / ".pki"));
    EXPECT_TRUE(fs::is_empty(authorities()));
    EXPECT_EQ(updateCount(), 0);
}

// As root, every home gets the certificate as its owner; one damaged database stops nothing.
TEST_F(BrowserTrust, EachHomeIsTrustedAsItsOwnerAndADamagedDatabaseIsSkipped)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the other homes are walked by a root service only";
    }
    constexpr uid_t user = 65534;
    constexpr gid_t group = 65534;
    fs::create_directories(database());
    // A run of 'x' lacks the SQLite file header, so NSS cannot open either file as a database.
    orv::test::writeFile(database() / "cert9.db", std::string(4096, 'x'));
    orv::test::writeFile(database() / "key4.db", std::string(4096, 'x'));
    const fs::path other = service_.homes() / "other";
    fs::create_directories(other);
    // The other user must be able to pass through this folder to reach the home below it.
    ASSERT_EQ(chmod(service_.homes().parent_path().c_str(), 0755), 0);
    // Only the home itself changes owner. The folders below it do not exist yet, so their owner
    // shows as whom the service made them.
    ASSERT_EQ(chown(other.c_str(), user, group), 0);
    const fs::path otherDatabase = other / ".pki" / "nssdb";

    service_.start();

    EXPECT_NE(trusted_pem(otherDatabase), "") << service_.log();
    // Every level is checked, because one folder left to root could keep the owner from changing
    // the database.
    for (const fs::path& made : {other / ".pki", otherDatabase, otherDatabase / "cert9.db"}) {
        struct stat status {};
        ASSERT_EQ(lstat(made.c_str(), &status), 0) << made;
        EXPECT_EQ(status.st_uid, user) << made;
    }
    // The log entry shows that the damaged database was tried and passed over, not overlooked.
    EXPECT_NE(service_.log().find("Failed to update the NSS database \"" + database().string()), std::string::npos)
        << service_.log();
    ASSERT_EQ(service_.stop(), 0) << service_.log();
}

}  // namespace
