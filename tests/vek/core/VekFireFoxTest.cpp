#include "vek/core/VekFireFox.hpp"

#include "openssl-wrapper/certificate/SslCertificate.hpp"
#include "support/LogRecorder.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"
#include "support/TestCrypto.hpp"
#include "vek/config/VekConfig.hpp"
#include "windows/crypto/Certificate.hpp"

#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
namespace logging = framework::logging;
using framework::memory::ByteBuffer;
using orv::test::readFile;
using orv::test::readLines;
using orv::test::TempFolder;
using orv::test::writeFile;

constexpr char header1[] = "# PSM Certificate Override Settings file";
constexpr char header2[] = "# This is a generated file!  Do not edit.";

// A service certificate with a 16-byte serial and a 90-byte issuer name (O of 12 characters and a
// CN of 54 give 36 + 54 bytes of DER).
openssl::Certificate service_certificate()
{
    const auto key = orv::test::generateEcKey();
    const orv::test::Bytes serial = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08,
                                     0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10};
    const auto der = orv::test::makeCertificateDer(key.get(), serial, std::string(54, 'c'));
    return openssl::Certificate(ByteBuffer(der.begin(), der.end()));
}

std::string fingerprint_text(const openssl::Certificate& certificate)
{
    const auto digest = certificate.fingerprint<openssl::digest_t::sha256>(openssl::Digest<2>());
    std::string hex = ByteBuffer(digest.begin(), digest.end()).toHexString();
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        text += (i == 0 ? "" : ":") + hex.substr(i, 2);
    }
    return text;
}

class VekFireFoxTest : public ::testing::Test {
protected:
    VekFireFoxTest()
        : config("https://localhost", 10443, 60, "uid", (folder / "data").string(), (folder / "cards.txt").string())
    {
        fs::create_directories(homes);
    }

    // A profile folder; `real` gives it the prefs.js that marks a used profile.
    fs::path profile(const std::string& user, const std::string& root, const std::string& name, bool real = true)
    {
        const fs::path path = homes / user / root / name;
        fs::create_directories(path);
        if (real) {
            writeFile(path / "prefs.js", "user_pref(\"x\", 1);\n");
        }
        return path;
    }

    void run() { orv::vek::firefox::detail::add_certificate_to_profiles(certificate, config, homes.string(), defaults); }

    std::string ourRecord() const
    {
        return "localhost:10443\tOID.2.16.840.1.101.3.4.2.1\t" + fingerprint_text(certificate) + "\tU\t";
    }

    TempFolder folder;
    const fs::path homes = folder / "home";
    std::vector<boost::filesystem::path> defaults;
    orv::vek::config::VekConfig config;
    const openssl::Certificate certificate = service_certificate();
    orv::test::LogRecorder log;
};

TEST_F(VekFireFoxTest, ANewFileHoldsTheHeaderAndTheServiceRecord)
{
    const fs::path alice = profile("alice", ".mozilla/firefox", "abcd1234.default-release");
    run();
    const auto lines = readLines(alice / "cert_override.txt");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], header1);
    EXPECT_EQ(lines[1], header2);
    ASSERT_EQ(lines[2].rfind(ourRecord(), 0), 0u) << lines[2];
    EXPECT_EQ(fingerprint_text(certificate).size(), 95u);

    // The database key: two zero words, the serial's and the issuer's lengths, then both.
    const std::string dbKey = lines[2].substr(ourRecord().size());
    EXPECT_EQ(dbKey.size(), 164u);
    ByteBuffer expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0x5a};
    expected.append(certificate.serialNumber()).append(certificate.issuerName());
    ASSERT_EQ(certificate.issuerName().size(), 90u);
    EXPECT_EQ(ByteBuffer::fromBase64String(dbKey), expected);
    EXPECT_EQ(readFile(alice / "cert_override.txt").find('\r'), std::string::npos);
}

TEST_F(VekFireFoxTest, RecordsOfOtherHostsStayAndTheOldRecordIsReplaced)
{
    const fs::path bob = profile("bob", ".mozilla/firefox", "x.default");
    writeFile(bob / "cert_override.txt", std::string(header1) + "\n" + header2 + "\n" +
                                             "# a comment of the user\n"
                                             "\n"
                                             "bank.example:443\tOID.2.16.840.1.101.3.4.2.1\tAA:BB\tU\tkey1\n"
                                             "localhost:10443\tOID.2.16.840.1.101.3.4.2.1\tOLD\tU\told\r\n"
                                             "localhost:8443\tOID.2.16.840.1.101.3.4.2.1\tCC:DD\tMU\tkey2\n");
    ::chmod((bob / "cert_override.txt").c_str(), 0640);
    run();
    const auto lines = readLines(bob / "cert_override.txt");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], header1);
    EXPECT_EQ(lines[1], header2);
    EXPECT_EQ(lines[2], "bank.example:443\tOID.2.16.840.1.101.3.4.2.1\tAA:BB\tU\tkey1");
    EXPECT_EQ(lines[3], "localhost:8443\tOID.2.16.840.1.101.3.4.2.1\tCC:DD\tMU\tkey2");
    EXPECT_EQ(lines[4].rfind(ourRecord(), 0), 0u);
    struct stat status {};
    ASSERT_EQ(::stat((bob / "cert_override.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);

    // A second start replaces its own record again rather than adding one.
    run();
    EXPECT_EQ(readLines(bob / "cert_override.txt"), lines);
}

TEST_F(VekFireFoxTest, ALineWithoutFiveFieldsLeavesTheProfileAlone)
{
    const fs::path carol = profile("carol", ".mozilla/firefox", "c.default");
    const fs::path dave = profile("dave", ".mozilla/firefox", "d.default");
    const std::string damaged = "bank.example:443\tOID\tAA:BB\tU\n";
    writeFile(carol / "cert_override.txt", damaged);
    run();
    EXPECT_EQ(readFile(carol / "cert_override.txt"), damaged);
    EXPECT_TRUE(log.contains(logging::warning, "Input: bank.example:443\tOID\tAA:BB\tU"));
    EXPECT_TRUE(log.contains(logging::warning, "orv::vek::VekException: Input does not consist out of 5 parts."));
    EXPECT_TRUE(log.contains(logging::warning, "Failed to add the certificate to profile \"" + carol.string() + "\""));
    // The next profile is handled as usual.
    EXPECT_EQ(readLines(dave / "cert_override.txt").size(), 3u);
}

TEST_F(VekFireFoxTest, OnlyRealProfilesOfEveryUsualPlaceAreWritten)
{
    const fs::path plain = profile("erin", ".mozilla/firefox", "used.default");
    const fs::path listed = profile("erin", ".mozilla/firefox", "listed.default", false);
    const fs::path absolute = profile("erin", ".mozilla/firefox", "absolute.default", false);
    const fs::path unused = profile("erin", ".mozilla/firefox", "Crash Reports", false);
    writeFile(homes / "erin/.mozilla/firefox/profiles.ini",
              "[Profile0]\nName=default\nIsRelative=1\nPath=listed.default\n\n[Profile1]\nIsRelative=0\nPath=" +
                  absolute.string() + "\n");
    const fs::path snap = profile("frank", "snap/firefox/common/.mozilla/firefox", "s.default");
    const fs::path flatpak = profile("frank", ".var/app/org.mozilla.firefox/.mozilla/firefox", "f.default");
    fs::create_directories(folder / "defaults-esr");
    defaults = {(folder / "defaults-esr").string(), (folder / "no-such-install").string()};

    run();
    for (const fs::path& written : {plain, listed, absolute, snap, flatpak, folder / "defaults-esr"}) {
        EXPECT_EQ(readLines(written / "cert_override.txt").size(), 3u) << written;
    }
    EXPECT_FALSE(fs::exists(unused / "cert_override.txt"));
    EXPECT_FALSE(fs::exists(folder / "no-such-install"));
}

TEST_F(VekFireFoxTest, LinksPlantedInAHomeAreNotFollowed)
{
    // What root can write but a user must not reach through the service.
    const fs::path secret = folder / "root-only";
    fs::create_directories(secret / "profile");
    writeFile(secret / "profile" / "prefs.js", "");
    writeFile(secret / "shadow", "root:secret:19000:0:99999:7:::\n");

    fs::create_directories(homes / "mallory" / ".mozilla" / "firefox");
    fs::create_directory_symlink(secret / "profile", homes / "mallory" / ".mozilla" / "firefox" / "linked.default");
    const fs::path own = profile("mallory", ".mozilla/firefox", "own.default");
    fs::create_symlink(secret / "shadow", own / "cert_override.txt");
    fs::create_directories(homes / "oscar");
    fs::create_directory_symlink(secret, homes / "oscar" / ".mozilla");
    fs::create_directory_symlink(secret, homes / "trent");

    run();
    EXPECT_EQ(readFile(secret / "shadow"), "root:secret:19000:0:99999:7:::\n");
    EXPECT_FALSE(fs::exists(secret / "profile" / "cert_override.txt"));
    EXPECT_TRUE(fs::is_symlink(own / "cert_override.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(secret), fs::directory_iterator()), 2);
}

TEST_F(VekFireFoxTest, TheWrittenFileBelongsToTheProfileOwner)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "files of another user need root";
    }
    const fs::path grace = profile("grace", ".mozilla/firefox", "g.default");
    ASSERT_EQ(::chown(grace.c_str(), 4321, 4322), 0);
    const fs::path heidi = profile("heidi", ".mozilla/firefox", "h.default");
    writeFile(heidi / "cert_override.txt", "");
    ASSERT_EQ(::chown((heidi / "cert_override.txt").c_str(), 5321, 5322), 0);
    run();
    struct stat status {};
    ASSERT_EQ(::stat((grace / "cert_override.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 4322u);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((heidi / "cert_override.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 5321u);
    EXPECT_EQ(status.st_gid, 5322u);
}

TEST_F(VekFireFoxTest, HostWithoutSchemeAndPlainHttp)
{
    const fs::path judy = profile("judy", ".mozilla/firefox", "j.default");
    for (const char* host : {"http://127.0.0.1", "localhost"}) {
        orv::vek::config::VekConfig other(host, 20443, 60, "uid", (folder / "data").string(), (folder / "c").string());
        orv::vek::firefox::add_certificate_to_firefox(other, certificate, judy.string());
    }
    const auto lines = readLines(judy / "cert_override.txt");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].substr(0, lines[2].find('\t')), "127.0.0.1:20443");
    EXPECT_EQ(lines[3].substr(0, lines[3].find('\t')), "localhost:20443");
}

TEST_F(VekFireFoxTest, TheStoreCertificateReachesTheProfilesBelowTheFolderOfHomes)
{
    for (const auto& install : orv::vek::firefox::firefox_install_default_folders()) {
        if (fs::exists(install.string())) {
            GTEST_SKIP() << "Firefox is installed here; the test does not write into " << install;
        }
    }
    const fs::path kim = profile("kim", ".mozilla/firefox", "k.default");
    const orv::test::ScopedEnvironment homesFolder("ORV_HOMES_DIR", homes.string());
    const auto der = openssl::Certificate::serialize(certificate, openssl::Der());
    const unsigned char* cursor = der.data();
    const windows::crypto::Certificate stored(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())), nullptr);
    orv::vek::firefox::add_ssl_certificate_to_firefox(stored, config);
    const auto lines = readLines(kim / "cert_override.txt");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].rfind(ourRecord(), 0), 0u);

    orv::vek::firefox::add_ssl_certificate_to_firefox(windows::crypto::Certificate(), config);
    EXPECT_TRUE(log.contains(logging::warning, "Failed to add the certificates to firefox"));
}

TEST_F(VekFireFoxTest, AMissingFolderOfHomesIsLoggedNotRaised)
{
    fs::remove_all(homes);
    run();
    EXPECT_TRUE(log.contains(logging::warning, "Failed to add the certificates to firefox"));
}

}  // namespace
