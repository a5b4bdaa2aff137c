/*
 * Declares the card operations as an abstract interface, so that a holder such as EmvCard depends
 * on no concrete class. EmvCardAdapter implements it by forwarding to the object it wraps.
 */
#pragma once

#include "emv/datamodel/ApplicationData.hpp"
#include "emv/datamodel/ApplicationInfo.hpp"
#include "emv/datamodel/PublicKeyCertificate.hpp"

#include <string>
#include <vector>

namespace emv::mapping::detail {

// What the plug-in layer asks of an EMV card.
class IEmvCard {
public:
    // Virtual so that deleting through an interface pointer also destroys the derived object.
    virtual ~IEmvCard() = default;
    virtual std::vector<datamodel::ApplicationInfo> applications() = 0;
    virtual datamodel::ApplicationData applicationData() = 0;
    virtual datamodel::PublicKeyCertificate issuerPublicKeyCertificate(const framework::memory::ByteBuffer& aid) = 0;
    virtual datamodel::PublicKeyCertificate iccPublicKeyCertificate(const framework::memory::ByteBuffer& aid) = 0;
    virtual void verifyPin(const std::string& pin) = 0;
    virtual void verifyPinOnReader() = 0;
};

}  // namespace emv::mapping::detail
