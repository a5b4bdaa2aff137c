#include "vek/plugin/CardReaderRegistration.hpp"

#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "support/LogRecorder.hpp"

#include <gtest/gtest.h>

namespace {

// A provider that calls itself "pcsc" and lists one reader of its own.
class StandIn : public readerapi::detail::ICardReaderProvider {
public:
    std::string name() override { return "pcsc"; }
    std::vector<std::string> listReaders() override { return {"Stand-in reader"}; }
    std::unique_ptr<ICardReaderProvider> clone() override { return std::make_unique<StandIn>(); }
    readerapi::CardReader createCardReader(const std::string&) override
    {
        FRAMEWORK_THROW(readerapi::CardReaderNotAvailableException("no cards here"));
    }
};

// Each test runs in a process of its own under CTest: the factory starts empty.
TEST(CardReaderRegistration, RegistersThePcscProviderOnce)
{
    orv::test::LogRecorder log;
    orv::vek::plugin::register_card_readers();
    orv::vek::plugin::register_card_readers();
    EXPECT_TRUE(readerapi::CardReaderFactory::hasProvider("pcsc"));
    for (const auto& entry : log.entries()) {
        EXPECT_NE(entry.level, framework::logging::error) << entry.text;
    }
}

TEST(CardReaderRegistration, LeavesAProviderOfThatNameInPlace)
{
    readerapi::CardReaderFactory::addProvider(readerapi::CardReaderProvider(std::make_unique<StandIn>()));
    orv::test::LogRecorder log;
    orv::vek::plugin::register_card_readers();
    EXPECT_EQ(readerapi::CardReaderFactory::listCardReaders(), std::vector<std::string>{"Stand-in reader"});
    for (const auto& entry : log.entries()) {
        EXPECT_NE(entry.level, framework::logging::error) << entry.text;
    }
}

}  // namespace
