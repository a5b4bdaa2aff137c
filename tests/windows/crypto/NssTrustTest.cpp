#include "windows/crypto/NssTrust.hpp"

#include "TestCertificates.hpp"
#include "support/TempFolder.hpp"
#include "windows/crypto/Certificate.hpp"
#include "windows/crypto/CryptoException.hpp"
#include "windows/crypto/CryptoKey.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace windows::crypto {
namespace {

namespace fs = std::filesystem;

// certutil run directly, to see what a browser would find in the database.
ToolResult inspect(const fs::path& folder, std::vector<std::string> arguments)
{
    ToolRun run;
    run.arguments = {"certutil", "-d", "sql:" + folder.string()};
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    return runTool(run);
}

std::string encoded(const Certificate& certificate)
{
    const auto der = certificate.getEncoded();
    return std::string(der.begin(), der.end());
}

Certificate certificate_named(const std::string& commonName)
{
    orv::test::CertificateFields fields;
    fields.subject = "CN=" + commonName;
    return orv::test::makeCertificate(orv::test::makeLooseKey(), fields);
}

class NssTrustTest : public ::testing::Test {
protected:
    fs::path home() const { return temp_ / "home"; }
    fs::path folder() const { return home() / ".pki" / "nssdb"; }
    NssDatabase database() const { return NssDatabase(home(), folder(), std::nullopt); }

    void SetUp() override { fs::create_directory(home()); }

    orv::test::TempFolder temp_;
};

TEST_F(NssTrustTest, TrustCreatesTheDatabaseWithTheCertificateAsAServerAuthority)
{
    const Certificate certificate = certificate_named("localhost");
    ASSERT_FALSE(database().exists());

    database().trust(certificate);

    EXPECT_TRUE(database().exists());
    EXPECT_TRUE(database().holds());
    EXPECT_EQ(orv::test::fileMode(home() / ".pki"), 0700u);
    const ToolResult listing = inspect(folder(), {"-L"});
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    EXPECT_NE(listing.output.find(std::string(nss_trust_nickname) + " "), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("C,,"), std::string::npos) << listing.output;
    const ToolResult stored = inspect(folder(), {"-L", "-n", nss_trust_nickname, "-r"});
    EXPECT_EQ(stored.output, encoded(certificate));
}

TEST_F(NssTrustTest, TrustAgainReplacesTheCertificateOfTheNickname)
{
    const Certificate first = certificate_named("localhost");
    const Certificate renewed = certificate_named("localhost");
    database().trust(first);

    database().trust(renewed);

    const ToolResult stored = inspect(folder(), {"-L", "-n", nss_trust_nickname, "-r"});
    EXPECT_EQ(stored.output, encoded(renewed));
    const ToolResult listing = inspect(folder(), {"-L"});
    std::size_t copies = 0;
    for (std::size_t at = listing.output.find(nss_trust_nickname); at != std::string::npos;
         at = listing.output.find(nss_trust_nickname, at + 1)) {
        ++copies;
    }
    EXPECT_EQ(copies, 1u) << listing.output;
}

TEST_F(NssTrustTest, UntrustRemovesOnlyTheNickname)
{
    database().trust(certificate_named("localhost"));
    const Certificate users = certificate_named("a user's own authority");
    ToolRun run;
    run.arguments = {"certutil", "-d", "sql:" + folder().string(), "-A", "-n", "mine", "-t", "C,,"};
    run.input = encoded(users);
    ASSERT_EQ(runTool(run).exitCode, 0);

    database().untrust();

    EXPECT_FALSE(database().holds());
    EXPECT_EQ(inspect(folder(), {"-L", "-n", "mine", "-r"}).output, encoded(users));
    database().untrust();  // nothing left to remove
}

TEST_F(NssTrustTest, UntrustLeavesAMissingDatabaseMissing)
{
    database().untrust();

    EXPECT_FALSE(fs::exists(home() / ".pki"));
}

TEST_F(NssTrustTest, ADamagedDatabaseRaisesAndIsNotReplaced)
{
    fs::create_directories(folder());
    orv::test::writeFile(folder() / "cert9.db", std::string(4096, 'x'));
    orv::test::writeFile(folder() / "key4.db", std::string(4096, 'x'));

    EXPECT_THROW(database().trust(certificate_named("localhost")), CryptoException);
    EXPECT_THROW(database().untrust(), CryptoException);
    EXPECT_FALSE(database().holds());
    EXPECT_EQ(orv::test::readFile(folder() / "cert9.db"), std::string(4096, 'x'));
}

TEST_F(NssTrustTest, ALinkInTheHomeIsNotFollowed)
{
    const fs::path elsewhere = temp_ / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, home() / ".pki");

    EXPECT_THROW(database().trust(certificate_named("localhost")), CryptoException);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// The service as root works on a user's database as that user.
TEST_F(NssTrustTest, WithAnOwnerTheDatabaseIsMadeAsThatUser)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "changing the identity needs root";
    }
    constexpr uid_t user = 65534;
    constexpr gid_t group = 65534;
    ASSERT_EQ(chmod(temp_.path().c_str(), 0755), 0);
    ASSERT_EQ(chown(home().c_str(), user, group), 0);
    const NssDatabase owned(home(), folder(), UserIdentity{user, group});

    owned.trust(certificate_named("localhost"));

    for (const fs::path& made : {home() / ".pki", folder(), folder() / "cert9.db"}) {
        struct stat status {};
        ASSERT_EQ(lstat(made.c_str(), &status), 0) << made;
        EXPECT_EQ(status.st_uid, user) << made;
        EXPECT_EQ(status.st_gid, group) << made;
    }
    EXPECT_TRUE(owned.holds());

    // A folder of another user in the chain stops the tool before it writes anything.
    ASSERT_EQ(chown(folder().c_str(), 0, 0), 0);
    EXPECT_THROW(owned.untrust(), CryptoException);
}

}  // namespace
}  // namespace windows::crypto
