#pragma once

#include "../card/beid/BeidServiceRig.hpp"

#include "support/InstalledContainer.hpp"
#include "support/TestCrypto.hpp"

#include <string>

namespace orv::test {

inline constexpr char beid_container_base[] = "/v2/containers/beid-v2-1-1/";

// The real service with the eID container installed, the virtual eID card in a vpcd reader of
// the suite's name, and a page's client of the container's routes.
template <const char* FriendlyName>
class BeidContainerRig : public BeidServiceRig<FriendlyName, beid_container_base> {
protected:
    using Rig = BeidServiceRig<FriendlyName, beid_container_base>;

    // Installs the container before the first start.
    void startService()
    {
        if (!installed_) {
            install_container(Rig::service, ORV_BEID_CONTAINER, "beid", "2.1.1");
            installed_ = true;
        }
        Rig::startService();
    }

    // The PIN as the service takes it: encrypted for its certificate, in Base64.
    std::string encryptedPin(const std::string& pin) const
    {
        const Bytes cipher = encryptForCertificate(Rig::service.certificatePem(), pin);
        return framework::memory::ByteBuffer(cipher.begin(), cipher.end()).toBase64String();
    }

private:
    bool installed_ = false;
};

}  // namespace orv::test
