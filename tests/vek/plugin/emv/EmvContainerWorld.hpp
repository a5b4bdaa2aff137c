#pragma once

#include "support/EmvCardModel.hpp"
#include "support/EmvCertificates.hpp"
#include "support/HttpsClient.hpp"
#include "support/PcscRig.hpp"
#include "support/ServiceProcess.hpp"
#include "support/VirtualCard.hpp"

#include <cpprest/json.h>

#include <future>
#include <memory>
#include <string>

namespace orv::test {

// The running vek-service with the EMV container stored as an installed container, at level
// "full", on a pcscd of its own with one reader (`readerName`) for the virtual EMV card.
class EmvContainerWorld {
public:
    explicit EmvContainerWorld(const std::string& readerName = "Virtual PCD");

    // The standard card: three applications and the run's certificate chain.
    static EmvCardModel::Profile standardProfile();
    static const EmvCertificateChain& chain();

    EmvCardModel& insert(EmvCardModel::Profile profile = standardProfile(), CardConduct conduct = {});
    void remove();
    std::vector<framework::memory::ByteBuffer> received(std::uint8_t ins) const;

    // /v2/containers/emv-v2-1-0/<reader id>/<operation>[?query]
    std::string path(const std::string& operation, const std::string& query = "") const;
    HttpsReply get(const std::string& operation, const std::string& query = "") const;
    HttpsReply post(const std::string& operation, const std::string& body) const;
    std::future<HttpsReply> getAsync(const std::string& operation) const;

    // Base64 of `pin` encrypted for the service's certificate, as a page sends it.
    std::string encryptedPin(const std::string& pin) const;

    PcscRig rig;
    ServiceProcess service;
    std::unique_ptr<HttpsClient> client;
    std::shared_ptr<EmvCardModel> model;
    std::unique_ptr<VirtualCard> card;
};

// "<data as JSON>" for a success answer, "<status>/<code>" for an error answer.
std::string outcome(const HttpsReply& reply);

}  // namespace orv::test
