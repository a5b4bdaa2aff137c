#pragma once

#include "emv/mapping/detail/IEmvCard.hpp"
#include "readerapi/core/CardChannel.hpp"

#include <memory>

namespace emv::mapping {

// An EMV card in a reader: takes the channel over and begins the card transaction, which ends
// when the last copy goes. Copies share one channel and transaction.
class EmvCard {
public:
    explicit EmvCard(readerapi::CardChannel channel);

    std::vector<datamodel::ApplicationInfo> applications();
    datamodel::ApplicationData applicationData();
    datamodel::PublicKeyCertificate issuerPublicKeyCertificate(const framework::memory::ByteBuffer& aid);
    datamodel::PublicKeyCertificate iccPublicKeyCertificate(const framework::memory::ByteBuffer& aid);
    void verifyPin(const std::string& pin);
    void verifyPinOnReader();

private:
    std::shared_ptr<detail::IEmvCard> card_;
};

}  // namespace emv::mapping
