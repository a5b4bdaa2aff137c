/*
 * Checks the configuration object without JSON: what its constructor derives and defaults, that
 * copies share no state, and how run modes map to words. The constructor takes the connection data
 * and two paths, places the certificate and key files under the data path, and leaves the consent,
 * container and certificate name members empty. The run mode mapping is strict in both directions
 * and raises for anything it does not know.
 */
#include "vek/config/VekConfig.hpp"

#include "framework/BasicException.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace orv::vek::config;

// Omits the two certificate arguments, so tests that start from here see their empty defaults.
VekConfig serviceConfig()
{
    return VekConfig("https://localhost", 10443, 60, "uid-1", "/var/lib/MRD/Orvanta",
                     "/var/lib/MRD/Orvanta/cards.json");
}

TEST(VekConfig, ConstructorDerivesFilesAndDefaults)
{
    const VekConfig config = serviceConfig();
    EXPECT_EQ(config.getHost(), "https://localhost");
    EXPECT_EQ(config.getPort(), 10443);
    EXPECT_EQ(config.getTimeout(), 60);
    EXPECT_EQ(config.getUid(), "uid-1");
    EXPECT_EQ(config.getApplicationDataPath(), "/var/lib/MRD/Orvanta");
    EXPECT_EQ(config.getSmartCardListPath(), "/var/lib/MRD/Orvanta/cards.json");
    // The file names are appended to the data path: "/var/lib/MRD/Orvanta" plus "/orvanta.crt".
    EXPECT_EQ(config.getCertificatePath(), "/var/lib/MRD/Orvanta/orvanta.crt");
    EXPECT_EQ(config.getKeyPath(), "/var/lib/MRD/Orvanta/orvanta.key");
    EXPECT_EQ(config.run_mode, run_mode_t::server);
    EXPECT_TRUE(config.getCertSubject().empty());
    EXPECT_TRUE(config.getCertName().empty());
    EXPECT_FALSE(config.getConsentConfig().enabled);
    EXPECT_TRUE(config.getConsentConfig().containers.empty());
    EXPECT_TRUE(config.getContainerConfigPath().empty());
    EXPECT_TRUE(config.getContainerName().empty());
    EXPECT_TRUE(config.getExecPath().empty());
}

TEST(VekConfig, NetworkDefaults)
{
    // Copies the member out of a temporary configuration, so the values remain usable after that
    // temporary is gone.
    const VekNetworkConfig network = serviceConfig().network;
    EXPECT_EQ(network.access_control_allow_origin, "");
    EXPECT_EQ(network.access_control_allow_credentials, "true");
    EXPECT_EQ(network.access_control_allow_headers,
              "Accept,Accept-Version,Content-Length,Content-MD5,Content-Type,Date,apikey,Authorization,"
              "X-Consumer-JWT,X-Consumer-Username,X-Authentication-Token,X-Encrypted-Pin,X-Encrypted-Can,"
              "X-Language-Code");
    EXPECT_EQ(network.access_control_allow_headers.size(), 193u);
    EXPECT_EQ(network.cache_control, "no-cache, no-store, must-revalidate");
    // Compares characters; a plain equality check on C strings would compare their addresses.
    EXPECT_STREQ(wildcard_origin, "*");
    EXPECT_STREQ(default_language_code, "en");
}

TEST(VekConfig, CopiesAreIndependent)
{
    VekConfig original("https://localhost", 10443, 60, "uid-1", "/data", "/data/cards", L"localhost", L"Orvanta Key");
    VekConfig copy = original;
    // Changes members of several kinds on the copy: narrow and wide strings, the nested network
    // settings and the run mode.
    copy.setContainerName("beid");
    copy.setContainerConfigPath("/data/plugins/beid/1.0.0/config.json");
    copy.network.setAccessControlAllowHeaders("X-Other");
    copy.run_mode = run_mode_t::client;
    copy.setCertName(L"Other");

    // The original must still show its construction values; a shared buffer or nested object would
    // reveal itself here.
    EXPECT_TRUE(original.getContainerName().empty());
    EXPECT_TRUE(original.getContainerConfigPath().empty());
    EXPECT_EQ(original.network.access_control_allow_headers, default_access_control_allow_headers);
    EXPECT_EQ(original.run_mode, run_mode_t::server);
    EXPECT_EQ(original.getCertName(), L"Orvanta Key");
    EXPECT_EQ(copy.getCertName(), L"Other");
}

TEST(RunMode, WordsBothWays)
{
    const std::pair<run_mode_t, const char*> words[] = {
        {run_mode_t::server, "server"}, {run_mode_t::client, "client"}, {run_mode_t::service, "service"}};
    // One table serves both directions, so a word that is written is also the word that is read
    // back.
    for (const auto& [mode, word] : words) {
        EXPECT_EQ(detail::to_string(mode), word);
        EXPECT_EQ(detail::from_string(word), mode);
    }
}

TEST(RunMode, UnknownValuesAreRefused)
{
    // The match is exact: no folding of case, no trimming of blanks, and no default for an empty
    // word.
    for (const char* word : {"Server", "SERVICE", "", "agent", " server"}) {
        try {
            detail::from_string(word);
            // Records the failure without leaving the loop, so the remaining words are still
            // tried.
            ADD_FAILURE() << "accepted " << word;
        } catch (const framework::InvalidArgumentException& e) {
            EXPECT_STREQ(e.what(), "Invalid run mode");
        }
    }
    // A cast can produce a run mode that has no word. It must raise, because otherwise a text
    // could be written that no reader accepts.
    EXPECT_THROW(detail::to_string(static_cast<run_mode_t>(3)), framework::InvalidArgumentException);
    EXPECT_THROW(detail::to_string(static_cast<run_mode_t>(-1)), framework::InvalidArgumentException);
}

}  // namespace
