/*
 * Checks that register_card_readers() puts a "pcsc" provider into the card reader factory only
 * while that name is free. Both tests work through the factory's static functions and use a
 * LogRecorder to see that no refused addition was logged. The first starts from a factory without
 * the provider and registers twice, while the second puts a provider of its own there beforehand
 * and expects it to stay.
 */
#include "vek/plugin/CardReaderRegistration.hpp"

#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "readerapi/core/detail/ICardReaderProvider.hpp"

#include "support/LogRecorder.hpp"

#include <gtest/gtest.h>

namespace {

// A provider that calls itself "pcsc" and lists one reader of its own.
class OtherPcsc : public readerapi::detail::ICardReaderProvider {
public:
    std::string name() override { return "pcsc"; }
    std::vector<std::string> listReaders() override { return {"Another provider's reader"}; }
    std::unique_ptr<ICardReaderProvider> clone() override { return std::make_unique<OtherPcsc>(); }
    readerapi::CardReader createCardReader(const std::string&) override
    {
        FRAMEWORK_THROW(readerapi::CardReaderNotAvailableException("none"));
    }
};

TEST(CardReaderRegistration, RegistersThePcscProviderOnce)
{
    orv::test::LogRecorder log;
    // Stops the test when the name is taken already, since the check after the call would then
    // prove nothing.
    ASSERT_FALSE(readerapi::CardReaderFactory::hasProvider("pcsc"));
    orv::vek::plugin::register_card_readers();
    EXPECT_TRUE(readerapi::CardReaderFactory::hasProvider("pcsc"));
    // A second call finds it and adds no second one (which the factory would refuse, logged).
    orv::vek::plugin::register_card_readers();
    EXPECT_TRUE(log.entries().empty());
}

TEST(CardReaderRegistration, LeavesAProviderOfThatNameInPlace)
{
    orv::test::LogRecorder log;
    readerapi::CardReaderFactory::addProvider(readerapi::CardReaderProvider(std::make_unique<OtherPcsc>()));
    orv::vek::plugin::register_card_readers();
    // The exact list shows that the earlier provider was neither replaced nor joined by another
    // one that lists readers.
    EXPECT_EQ(readerapi::CardReaderFactory::listCardReaders(), std::vector<std::string>{"Another provider's reader"});
    EXPECT_TRUE(log.entries().empty());
}

}  // namespace
