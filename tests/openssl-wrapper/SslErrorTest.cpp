/*
 * Checks how a failed OpenSSL call becomes an exception with tags, and how the error queue is read
 * and emptied. OpenSSL keeps that queue per thread and it outlives the call that filled it, so
 * each test clears it first; otherwise a leftover entry would be reported in place of the expected
 * one.
 */
#include "openssl-wrapper/SecurityException.hpp"
#include "openssl-wrapper/SslError.hpp"
#include "openssl-wrapper/certificate/SslCertificate.hpp"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <string>

namespace {

using framework::memory::ByteBuffer;

// The failure a load of bytes that are no certificate raises.
openssl::SecurityException loadFailure()
{
    try {
        // A certificate starts with a DER sequence (tag 30); 04 is the tag of an octet string, so
        // parsing fails.
        openssl::Certificate certificate(ByteBuffer{0x04, 0x00});
    } catch (const openssl::SecurityException& e) {
        return e;
    }
    // This type is not caught above, so an unexpected success ends the test with an error.
    throw std::logic_error("the load did not fail");
}

TEST(SslError, OpenSslFailureCarriesCodeTextAndLocationInOrder)
{
    ERR_clear_error();
    const openssl::SecurityException failure = loadFailure();
    ASSERT_EQ(failure.tags().size(), 3u);
    EXPECT_EQ(failure.tags()[0].first, "openssl::openssl_error_code_");
    // The code itself is OpenSSL's choice, so the test just requires that there is one.
    EXPECT_NE(failure.tags()[0].second, "0");
    EXPECT_EQ(failure.tags()[1].first, "openssl::openssl_error_mesg_");
    EXPECT_EQ(failure.tags()[1].second.rfind("error:", 0), 0u) << failure.tags()[1].second;
    EXPECT_EQ(failure.tags()[2].first, "framework::throw_location_");
    EXPECT_NE(dynamic_cast<const std::runtime_error*>(&failure), nullptr);
}

TEST(SslError, EachFailureReportsTheEarliestErrorStillQueued)
{
    ERR_clear_error();
    ERR_raise(ERR_LIB_USER, 101);
    ERR_raise(ERR_LIB_USER, 102);
    // Each load queues its own errors behind the two raised here, yet the reports are 101 and then
    // 102: a failure takes one entry from the front and leaves the others waiting.
    const std::string first = loadFailure().tags()[0].second;
    const std::string second = loadFailure().tags()[0].second;
    EXPECT_EQ(first, std::to_string(ERR_PACK(ERR_LIB_USER, 0, 101)));
    EXPECT_EQ(second, std::to_string(ERR_PACK(ERR_LIB_USER, 0, 102)));
    // Errors from the loads themselves are still queued here.
    ERR_clear_error();
}

TEST(SslError, DrainingJoinsEveryQueuedErrorEarliestFirstAndEmptiesTheQueue)
{
    ERR_clear_error();
    EXPECT_EQ(openssl::drain_errors(), "no OpenSSL error queued");

    ERR_raise(ERR_LIB_USER, 101);
    ERR_raise(ERR_LIB_USER, 102);
    const std::string first = openssl::error_text(ERR_PACK(ERR_LIB_USER, 0, 101));
    const std::string second = openssl::error_text(ERR_PACK(ERR_LIB_USER, 0, 102));
    EXPECT_EQ(openssl::drain_errors(), first + "; " + second);
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(openssl::drain_errors(), "no OpenSSL error queued");
}

}  // namespace
