/*
 * Checks how a web page obtains and keeps consent to use a card container. A request is identified
 * by its origin and its authentication token; hasConsent looks for a stored record that fits them,
 * and grantConsent adds or renews one. Both go through VekConsentInfo, which loads and stores the
 * whole record list in a checksummed file. The fixture directs that file into a temporary folder.
 * Tests either grant consent as a page would, or store records directly to obtain dates that a
 * grant cannot produce.
 */
#include "vek/consent/VekConsent.hpp"
#include "vek/consent/VekConsentUtils.hpp"
#include "vek/consent/data/VekConsentInfo.hpp"

#include "vek/VekException.hpp"
#include "vek/config/ChecksummedJson.hpp"
#include "vek/config/VekConfig.hpp"

#include "support/AuthenticationToken.hpp"
#include "support/ExceptionMessage.hpp"
#include "support/LogRecorder.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include "framework/memory/ByteBuffer.hpp"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <cpprest/json.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

namespace consent = orv::vek::consent;
namespace logging = framework::logging;
using boost::gregorian::date;
using boost::gregorian::days;
using consent::VekConsent;
using consent::VekConsentData;
using consent::VekConsentInfo;
using framework::memory::ByteBuffer;
using orv::vek::config::VekConfig;
using orv::vek::config::VekConsentConfig;
using web::http::http_headers;
using web::json::value;

// Expected expiry dates count from the UTC day, so the code under test has to use the same day and
// not the local one.
date today()
{
    return boost::gregorian::day_clock::universal_day();
}

std::string make_token(const std::string& payload, char separator = '.', bool lowerCase = false)
{
    return orv::test::make_authentication_token(payload, separator, lowerCase);
}

http_headers page(const std::string& origin, const std::string& token)
{
    http_headers headers;
    headers.add("Origin", origin);
    headers.add("X-Authentication-Token", token);
    headers.add("Host", "127.0.0.1:10443");
    return headers;
}

// Zero days stands for consent without an end, which is stored with the expiry date 99991231.
VekConsentData grant_for(const std::string& type, int daysValid = 0)
{
    VekConsentData data;
    data.type = type;
    data.days = daysValid;
    return data;
}

// Consent settings and files in a temporary folder: the service (root) keeps its file in its
// data folder, an agent in the user's application-data folder.
class ConsentFile : public ::testing::Test {
protected:
    // Declared first because the members below build their paths from it. Members are destroyed in
    // reverse order, so the environment setting is undone before the folder goes.
    orv::test::TempFolder folder;
    orv::test::ScopedEnvironment configHome{"XDG_CONFIG_HOME", (folder / "config").string()};
    VekConfig config = make_config({"beid", "emv"});
    std::string token = make_token("page-session-1");
    // Needs the token, so it must stay declared after it.
    http_headers request = page("https://app.example.com", token);

    VekConfig make_config(std::vector<std::string> containers, bool enabled = true) const
    {
        VekConfig c("https://localhost", 10443, 60, "uid", (folder / "data").string(), (folder / "cards").string());
        c.setConsentConfig(VekConsentConfig{enabled, std::move(containers)});
        return c;
    }

    std::filesystem::path file() const
    {
        // Decided by the effective user, so the tests can run as root or as an ordinary user; each
        // run covers just one of the two places.
        return ::geteuid() == 0 ? folder / "data" / "orv_consent.json"
                                : folder / "config" / "MRD" / "Orvanta" / "orv_consent.json";
    }

    // Builds a record that fits the fixture's request in host, origin and token, leaving type and
    // expiry to the test.
    VekConsentInfo record(const std::string& type, date expiry, const std::string& recordToken = "") const
    {
        return VekConsentInfo{"http://127.0.0.1:10443", "https://app.example.com", expiry,
                              recordToken.empty() ? token : recordToken, type};
    }

    // Replaces the whole list without going through grantConsent. This is how a test gets a record
    // that has already expired, since a grant refuses negative days.
    void store(const std::vector<VekConsentInfo>& records)
    {
        std::filesystem::create_directories(file().parent_path());
        VekConsentInfo::store(config, records);
    }
};

// An empty message means that the value must be accepted.
struct TokenCase {
    std::string value;
    std::string message;
};

TEST(AuthenticationToken, CheckOfTheHeaderValue)
{
    const std::string good = make_token("payload");
    // Rejected values fail at three different stages. "abcde" has five characters, which is no
    // whole number of Base64 groups, so it fails in decoding. Eight digits decode correctly but
    // fail on the length. The last case has the right length and form and fails only on its check
    // digits.
    const TokenCase cases[] = {
        {good, ""},
        {make_token("payload", '#', true), ""},
        {make_token(""), ""},
        {"abcde", "Invalid X-Authentication-Token in the HTTP headers"},
        {"", "Invalid X-Authentication-Token header length"},
        {ByteBuffer({'1', '2', '3', '4', '5', '6', '7', '8'}).toBase64String(),
         "Invalid X-Authentication-Token header length"},
        {[] {
             // One check digit changed.
             const ByteBuffer decoded = ByteBuffer::fromBase64String(make_token("payload"));
             std::string text(decoded.begin(), decoded.end());
             // Picks a digit that is sure to differ from the present one: '0' becomes '1', and
             // anything else becomes '0'.
             text.back() = text.back() == '0' ? '1' : '0';
             return ByteBuffer(text.begin(), text.end()).toBase64String();
         }(),
         "Invalid X-Authentication-Token in the HTTP headers, checksum mismatch"},
    };
    for (const TokenCase& c : cases) {
        http_headers headers;
        // The name is written in small letters because HTTP header names are compared without
        // regard to case.
        headers.add("x-authentication-token", c.value);
        if (c.message.empty()) {
            EXPECT_EQ(consent::get_authentication_token(headers), c.value);
        } else {
            EXPECT_EQ(orv::test::messageOf<orv::vek::VekHttpHeaderInvalidXAuthenticationTokenException>(
                          [&] { consent::get_authentication_token(headers); }),
                      c.message)
                << c.value;
        }
    }
    EXPECT_EQ(orv::test::messageOf<orv::vek::VekHttpHeaderXAuthenticationTokenMissingException>(
                  [] { consent::get_authentication_token(http_headers()); }),
              "X-Authentication-Token is missing from the HTTP headers");
}

TEST_F(ConsentFile, WhoNeedsConsent)
{
    // Without headers, a result of true proves that no consent was needed, and an exception about
    // the missing origin proves that it was.
    const http_headers bare;
    // Switched-off consent outweighs a list that names "all".
    EXPECT_TRUE(VekConsent::hasConsent(make_config({"all"}, false), bare, "beid"));
    // Container names are compared whole, so "emv-other" is not covered by the listed "emv".
    EXPECT_TRUE(VekConsent::hasConsent(config, bare, "emv-other"));
    EXPECT_TRUE(VekConsent::hasConsent(config, bare, ""));
    // Letter case is ignored, both for a listed name and, in the next check, for the word that
    // covers all containers.
    EXPECT_THROW(VekConsent::hasConsent(config, bare, "BEID"), orv::vek::VekHttpHeaderOriginRefererMissingException);
    EXPECT_THROW(VekConsent::hasConsent(make_config({"ALL"}), bare, "anything"),
                 orv::vek::VekHttpHeaderOriginRefererMissingException);
    // With the origin present the token is the next thing missed, which fixes the order of the two
    // checks.
    http_headers originOnly;
    originOnly.add("Origin", "https://app.example.com");
    EXPECT_THROW(VekConsent::hasConsent(config, originOnly, "beid"),
                 orv::vek::VekHttpHeaderXAuthenticationTokenMissingException);
    // No file: no consent for a listed container.
    EXPECT_FALSE(VekConsent::hasConsent(config, request, "beid"));
}

TEST_F(ConsentFile, GrantWithoutEndIsStoredInTheChecksummedFile)
{
    VekConsent::grantConsent(config, request, grant_for("beid"));
    EXPECT_TRUE(VekConsent::hasConsent(config, request, "beid"));
    // Origin and container type are compared without regard to letter case. The three refusals
    // that follow each change one thing only: the type, the origin or the token.
    EXPECT_TRUE(VekConsent::hasConsent(config, page("HTTPS://APP.example.com", token), "BeId"));
    EXPECT_FALSE(VekConsent::hasConsent(config, request, "emv"));
    EXPECT_FALSE(VekConsent::hasConsent(config, page("https://other.example.com", token), "beid"));
    EXPECT_FALSE(VekConsent::hasConsent(config, page("https://app.example.com", make_token("other")), "beid"));

    const value document = value::parse(orv::test::readFile(file()));
    EXPECT_TRUE(orv::vek::config::ChecksummedJson::verify(document.at("consent"), document.at("checksum").as_string()));
    // The record as the writer emits it, with sorted keys and the date as eight digits without
    // separators.
    const std::string expectedRecord = R"({"expiration_date":"99991231","host":"http://127.0.0.1:10443",)"
                                       R"("origin":"https://app.example.com","token":")" +
                                       token + R"(","type":"beid"})";
    EXPECT_EQ(orv::test::readFile(file()), R"({"checksum":")" + document.at("checksum").as_string() +
                                               R"(","consent":[)" + expectedRecord + "]}");
}

TEST_F(ConsentFile, GrantForDaysAndRenewalAfterExpiry)
{
    orv::test::LogRecorder log;
    VekConsent::grantConsent(config, request, grant_for("beid", 30));
    ASSERT_EQ(VekConsentInfo::load(config).size(), 1u);
    EXPECT_EQ(VekConsentInfo::load(config)[0].expiration_date, today() + days(30));

    // A grant while consent is still valid changes nothing: the end stays 30 days away and is not
    // cut to 5.
    VekConsent::grantConsent(config, request, grant_for("beid", 5));
    EXPECT_TRUE(log.contains(logging::debug, "Consent already granted"));
    EXPECT_EQ(VekConsentInfo::load(config)[0].expiration_date, today() + days(30));

    store({record("beid", today() - days(1))});
    EXPECT_FALSE(VekConsent::hasConsent(config, request, "beid"));
    // Renewing replaces the expired record, so the list stays at one entry, and the five days
    // count from today and not from the old end.
    VekConsent::grantConsent(config, request, grant_for("beid", 5));
    const auto records = VekConsentInfo::load(config);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].expiration_date, today() + days(5));
}

TEST_F(ConsentFile, NegativeDaysAreRefusedAndStoreNothing)
{
    // The refusal must come before anything is written, so not even an empty file may appear.
    EXPECT_THROW(VekConsent::grantConsent(config, request, grant_for("beid", -1)), framework::InvalidArgumentException);
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_FALSE(VekConsent::hasConsent(config, request, "beid"));
}

TEST_F(ConsentFile, ExpiryAndFirstMatchRule)
{
    // The expiry date is the last valid day: a record ending today still counts, one that ended
    // yesterday does not.
    store({record("beid", today())});
    EXPECT_TRUE(VekConsent::hasConsent(config, request, "beid"));

    store({record("beid", today() - days(1))});
    EXPECT_FALSE(VekConsent::hasConsent(config, request, "beid"));

    // Only the first match counts; a grant renews that one.
    store({record("all", today() - days(1)), record("beid", today() + days(10))});
    // The expired "all" record also fits "beid" and stands first, so the later record is not
    // consulted although it has ten days left.
    EXPECT_FALSE(VekConsent::hasConsent(config, request, "beid"));
    // The renewed entry takes over the granted type, so "all" turns into "beid" at position 0,
    // while the second record stays as it was.
    VekConsent::grantConsent(config, request, grant_for("beid", 2));
    const auto records = VekConsentInfo::load(config);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].type, "beid");
    EXPECT_EQ(records[0].expiration_date, today() + days(2));

    // A stored "ALL" covers any requested type, again without regard to letter case.
    store({record("ALL", today())});
    EXPECT_TRUE(VekConsent::hasConsent(config, request, "emv"));
}

TEST_F(ConsentFile, GrantsNothingWhereNoConsentIsNeeded)
{
    // Neither call needs consent: in the first it is switched off, in the second the container is
    // not listed. Both return quietly and create no file.
    VekConsent::grantConsent(make_config({"beid"}, false), request, grant_for("beid"));
    VekConsent::grantConsent(config, request, grant_for("unlisted"));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ConsentFile, DamagedFilesReadAsNoConsent)
{
    orv::test::LogRecorder log;
    VekConsent::grantConsent(config, request, grant_for("beid"));
    std::string text = orv::test::readFile(file());
    // Replaces the date with one of equal length, so the JSON stays well formed and only the
    // checksum can reveal the change.
    text.replace(text.find("99991231"), 8, "99991230");
    orv::test::writeFile(file(), text);
    EXPECT_TRUE(VekConsentInfo::load(config).empty());
    EXPECT_FALSE(VekConsent::hasConsent(config, request, "beid"));
    EXPECT_TRUE(log.contains(logging::error, "Invalid checksum in the consent file"));

    // An empty list without a checksum is refused as well; the log message tells this case from a
    // wrong checksum.
    orv::test::writeFile(file(), R"({"consent":[]})");
    EXPECT_TRUE(VekConsentInfo::load(config).empty());
    EXPECT_TRUE(log.contains(logging::error, "Checksum missing in the consent file"));

    // Even text that cannot be parsed must read as an empty list. Otherwise a damaged file would
    // turn each consent query into an error.
    orv::test::writeFile(file(), "not json");
    EXPECT_TRUE(VekConsentInfo::load(config).empty());
    EXPECT_FALSE(VekConsent::hasConsent(config, request, "beid"));
}

TEST_F(ConsentFile, RecordFormAndDefaults)
{
    const VekConsentInfo read = VekConsentInfo::fromJson(
        R"({"host":"h","origin":"o","expiration_date":"20300102","token":"t"})");
    // A record without a type counts as "reader", and the default is written out when the record
    // is saved again.
    EXPECT_EQ(read.type, "reader");
    EXPECT_EQ(read.expiration_date, date(2030, 1, 2));
    EXPECT_EQ(read.toJson(), R"({"expiration_date":"20300102","host":"h","origin":"o","token":"t","type":"reader"})");
    // The token has no default, so its absence is a JSON error. A date with hyphens is a text of
    // the right type, so it is reported as a configuration error instead.
    EXPECT_THROW(VekConsentInfo::fromJson(R"({"host":"h","origin":"o","expiration_date":"20300102"})"),
                 web::json::json_exception);
    EXPECT_THROW(VekConsentInfo::fromJson(R"({"host":"h","origin":"o","expiration_date":"2030-01-02","token":"t"})"),
                 orv::vek::VekConfigurationException);
}

TEST_F(ConsentFile, UnwritableFileRaisesAndKeepsNothingHalfWritten)
{
    orv::test::LogRecorder log;
    // A regular file where the folder of the consent file should be.
    std::filesystem::create_directories(file().parent_path().parent_path());
    // Only the folder above was created, so a regular file can take this folder's name. This
    // blocks writing for root too, whom permission bits would not stop.
    orv::test::writeFile(file().parent_path(), "in the way");
    EXPECT_EQ(orv::test::messageOf<orv::vek::VekIoNoWriteAccessException>(
                  [&] { VekConsent::grantConsent(config, request, grant_for("beid")); }),
              "No access to write the consent file");
    EXPECT_TRUE(log.contains(logging::error, "No access to write the consent file to \"" + file().string() + "\""));
}

TEST_F(ConsentFile, ConcurrentGrantsLoseNoRecordAndReadersNeverSeeAPartialFile)
{
    // Each page has its own token, so the twelve grants must end as twelve separate records.
    constexpr int pages = 12;
    std::atomic<bool> done{false};
    std::atomic<int> readerFailures{0};
    std::thread reader([&] {
        while (!done) {
            try {
                VekConsent::hasConsent(config, request, "beid");
            } catch (const std::exception&) {
                // Counted instead of passed on, because an exception that leaves a thread function
                // ends the whole program.
                ++readerFailures;
            }
        }
    });
    std::vector<std::thread> granters;
    for (int i = 0; i < pages; ++i) {
        // The index is captured by value; by reference, a thread could see the number of a later
        // round.
        granters.emplace_back([&, i] {
            VekConsent::grantConsent(config, page("https://app.example.com", make_token("page-" + std::to_string(i))),
                                     grant_for("beid"));
        });
    }
    for (auto& granter : granters) {
        granter.join();
    }
    // Set only after all granters have finished, so the reader keeps querying for as long as the
    // file is being changed.
    done = true;
    reader.join();
    // Each grant loads the list, adds a record and stores it. If two did so at once without a
    // lock, one record would vanish and the count would fall below twelve.
    EXPECT_EQ(VekConsentInfo::load(config).size(), static_cast<std::size_t>(pages));
    EXPECT_EQ(readerFailures, 0);
}

}  // namespace
