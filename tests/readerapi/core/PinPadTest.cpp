/*
 * Checks which entry findVerifyPinDirect picks from a reader's feature list, and which errors of
 * the feature request it swallows. Each test puts a list or a throw into a FeatureChannel, whose
 * getCCIDFeatures hands it to the lookup, so no reader is needed.
 */
#include "readerapi/core/ccid/PinPad.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <functional>

namespace {

using readerapi::ccid::Feature;

// A channel whose feature request gives what the case says.
struct FeatureChannel {
    std::function<std::vector<Feature>()> answer;
    std::vector<Feature> getCCIDFeatures() { return answer(); }
};

TEST(FindVerifyPinDirect, TakesTheFirstVerifyFeatureAmongTheReadersFeatures)
{
    const Feature modify{readerapi::ccid::MODIFY_PIN_DIRECT, 0x42330007};
    const Feature verify{readerapi::ccid::VERIFY_PIN_DIRECT, 0x42330006};
    // Same tag as the entry before it but another control code, so the comparison below fails if
    // the last match is taken instead of the first.
    const Feature secondVerify{readerapi::ccid::VERIFY_PIN_DIRECT, 6};
    FeatureChannel channel{[&] { return std::vector<Feature>{modify, verify, secondVerify}; }};
    EXPECT_EQ(readerapi::ccid::findVerifyPinDirect(channel), verify);

    FeatureChannel withoutPinPad{[&] { return std::vector<Feature>{modify}; }};
    EXPECT_FALSE(readerapi::ccid::findVerifyPinDirect(withoutPinPad));
    FeatureChannel none{[] { return std::vector<Feature>{}; }};
    EXPECT_FALSE(readerapi::ccid::findVerifyPinDirect(none));
}

TEST(FindVerifyPinDirect, ARefusedFeatureRequestMeansNoPinPad)
{
    // The return type is spelled out because a lambda that only throws would deduce void, which
    // does not fit the std::function.
    FeatureChannel refusing{[]() -> std::vector<Feature> {
        throw readerapi::CardReaderException("Error while sending a control command to the card.");
    }};
    EXPECT_FALSE(readerapi::ccid::findVerifyPinDirect(refusing));
}

TEST(FindVerifyPinDirect, ARemovedCardOrAGoneReaderKeepsItsError)
{
    // Both types derive from CardReaderException, so catching that base alone would wrongly turn
    // them into "no PIN pad".
    FeatureChannel removed{[]() -> std::vector<Feature> { throw readerapi::CardNotPresentException("removed"); }};
    EXPECT_THROW(readerapi::ccid::findVerifyPinDirect(removed), readerapi::CardNotPresentException);
    FeatureChannel gone{[]() -> std::vector<Feature> { throw readerapi::CardReaderNotAvailableException("gone"); }};
    EXPECT_THROW(readerapi::ccid::findVerifyPinDirect(gone), readerapi::CardReaderNotAvailableException);
}

}  // namespace
