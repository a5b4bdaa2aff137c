// The PC/SC provider when no smart-card service runs: a socket name nobody listens on.
#include "pcsc/PcscAssertions.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "readerapi/pcsc/PCSCReaderProvider.hpp"
#include "readerapi/pcsc/WindowsPCSCApiImpl.hpp"
#include "readerapi/pcsc/basic_scard_context.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Context = readerapi::pcsc::basic_scard_context<readerapi::pcsc::windowsApi::WindowsPCSCApiImpl>;

class NoServiceTest : public ::testing::Test {
protected:
    // pcsc-lite reads the socket name at its first call, which is in this process's tests.
    static void SetUpTestSuite()
    {
        static orv::test::TempFolder folder;
        ::setenv("PCSCLITE_CSOCK_NAME", (folder / "pcscd.comm").c_str(), 1);
        readerapi::pcsc::registerPCSCReaderProvider();
    }
};

TEST_F(NoServiceTest, NoContextCanBeEstablished)
{
    try {
        Context context;
        FAIL() << "a context without a service";
    } catch (const readerapi::CardReaderNotAvailableException& e) {
        EXPECT_STREQ(e.what(), "Failed to establish a new PC/SC context.");
        EXPECT_EQ(orv::test::nestedPcscCode(e), "SCARD_E_NO_SERVICE (8010001d)");
    }
}

TEST_F(NoServiceTest, ListingReadersRaises)
{
    EXPECT_THROW(readerapi::CardReaderFactory::listCardReaders(), readerapi::CardReaderNotAvailableException);
}

}  // namespace
