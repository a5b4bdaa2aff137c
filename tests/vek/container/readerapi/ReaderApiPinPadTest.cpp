// The CCID routes on a PIN-pad reader whose features come through pseudo-APDUs (a vpcd reader
// with such a name), in the running service.
#include "ReaderApiService.hpp"

#include "readerapi/core/ccid/VerifyPinData.hpp"
#include "support/ScriptedCard.hpp"
#include "support/VirtualCard.hpp"

#include <gtest/gtest.h>

namespace {

using framework::memory::ByteBuffer;
using orv::test::ReaderApiPage;
using orv::test::ReaderApiService;
using orv::test::ScriptedCard;
using orv::test::VirtualCard;
using web::json::value;

const ByteBuffer atr = ByteBuffer::fromHexString("3B9813400AA503010101AD1311");
const ByteBuffer featureRequest{0xFF, 0xC2, 0x01, 0x00, 0x00};

TEST(ReaderApiPinPad, FeaturesAndControlsReachTheCardAsPseudoApdus)
{
    ReaderApiService world("VASCO DIGIPASS 870");
    auto model = std::make_shared<ScriptedCard>(atr);
    // The card answers with the data bytes 06 00 and the status 9000; the 06 comes back from the
    // route as control code 6.
    model->answer(featureRequest, ByteBuffer::fromHexString("06009000"));
    const ByteBuffer verify =
        readerapi::ccid::VerifyPinData(ByteBuffer::fromHexString("002000010820FFFFFFFFFFFFFF")).serialize();
    // The fourth header byte is the control code 6 from the feature answer, and the fifth is the
    // length of the serialized structure that follows.
    const ByteBuffer pseudoApdu = ByteBuffer{0xFF, 0xC2, 0x01, 0x06, static_cast<std::uint8_t>(verify.size())}.append(verify);
    model->answer(pseudoApdu, {0x63, 0xC2});
    VirtualCard card(model);
    world.rig.insert(card, world.rig.reader(0));
    world.start();
    ReaderApiPage page(world.service);
    const auto path = [&](const std::string& operation) { return world.path(world.rig.reader(0).name, operation); };

    const auto features = page.get(path("ccid-features"));
    ASSERT_EQ(features.status, 200) << features.body.serialize();
    EXPECT_EQ(features.data().serialize(), R"([{"control_code":6,"id":"VERIFY_PIN_DIRECT"}])");

    value body = value::object();
    // The feature is named in lower case here, although the list spells it in capitals; the route
    // accepts both.
    body["feature"] = value::string("verify_pin_direct");
    body["apdu"] = value::string(verify.toHexString());
    card.clearReceived();
    const auto exchanged = page.post(path("ccid"), body);
    ASSERT_EQ(exchanged.status, 200) << exchanged.body.serialize();
    EXPECT_EQ(exchanged.data().at("sw").as_string(), "63c2");
    // The page gets back the structure it sent, without the FF C2 header that goes to the card.
    // The answer 63C2 is a bare status, so there is no "rx".
    EXPECT_EQ(exchanged.data().at("tx").as_string(), verify.toHexString());
    EXPECT_FALSE(exchanged.data().has_field("rx"));
    // Only the last command is compared, because a feature request may come before it.
    EXPECT_EQ(card.receivedApdus().back(), pseudoApdu);

    card.clearReceived();
    body["feature"] = value::string("GET_TLV_PROPERTIES");
    const auto refused = page.post(path("ccid"), body);
    EXPECT_EQ(refused.status, 412);
    EXPECT_EQ(refused.code(), 801);
    // A feature the reader did not list is refused after the card was asked for its features, so
    // that request is all the card receives.
    EXPECT_EQ(card.receivedApdus(), std::vector<ByteBuffer>{featureRequest});
}

}  // namespace
