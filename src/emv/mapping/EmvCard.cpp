/*
 * Gives callers one object for an EMV card, built from an open channel. Every call is passed
 * unchanged to the adapter held in card_, which wraps the EmvCardImpl that works on the card.
 */
#include "emv/mapping/EmvCard.hpp"

#include "emv/mapping/EmvCardImpl.hpp"
#include "emv/mapping/detail/EmvCardAdapter.hpp"

#include <utility>

namespace emv::mapping {

using framework::memory::ByteBuffer;

// The channel is moved into the EmvSmartCard, which goes into the EmvCardImpl and then the
// adapter, so the caller should not use its moved-from channel afterwards.
EmvCard::EmvCard(readerapi::CardChannel channel)
    : card_(std::make_shared<detail::EmvCardAdapter<EmvCardImpl>>(
          EmvCardImpl(smartcard::EmvSmartCard(std::move(channel)))))
{
}

std::vector<datamodel::ApplicationInfo> EmvCard::applications()
{
    return card_->applications();
}

datamodel::ApplicationData EmvCard::applicationData()
{
    return card_->applicationData();
}

datamodel::PublicKeyCertificate EmvCard::issuerPublicKeyCertificate(const ByteBuffer& aid)
{
    return card_->issuerPublicKeyCertificate(aid);
}

datamodel::PublicKeyCertificate EmvCard::iccPublicKeyCertificate(const ByteBuffer& aid)
{
    return card_->iccPublicKeyCertificate(aid);
}

void EmvCard::verifyPin(const std::string& pin)
{
    card_->verifyPin(pin);
}

void EmvCard::verifyPinOnReader()
{
    card_->verifyPinOnReader();
}

}  // namespace emv::mapping
