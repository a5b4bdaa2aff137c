/*
 * Lets a class with matching methods serve as an IEmvCard without deriving from it. Calls arrive
 * through the virtual interface and go on to the held object with the same arguments; results and
 * exceptions pass straight back.
 */
#pragma once

#include "emv/mapping/detail/IEmvCard.hpp"

#include <utility>

namespace emv::mapping::detail {

// Forwards the interface to a plain implementation held by value.
template <class Impl>
class EmvCardAdapter : public IEmvCard {
public:
    // Taken by value and moved on, so an implementation that cannot be copied also fits.
    explicit EmvCardAdapter(Impl impl) : impl_(std::move(impl)) {}

    std::vector<datamodel::ApplicationInfo> applications() override { return impl_.applications(); }
    datamodel::ApplicationData applicationData() override { return impl_.applicationData(); }
    datamodel::PublicKeyCertificate issuerPublicKeyCertificate(const framework::memory::ByteBuffer& aid) override
    {
        return impl_.issuerPublicKeyCertificate(aid);
    }
    datamodel::PublicKeyCertificate iccPublicKeyCertificate(const framework::memory::ByteBuffer& aid) override
    {
        return impl_.iccPublicKeyCertificate(aid);
    }
    void verifyPin(const std::string& pin) override { impl_.verifyPin(pin); }
    void verifyPinOnReader() override { impl_.verifyPinOnReader(); }

private:
    Impl impl_;
};

}  // namespace emv::mapping::detail
