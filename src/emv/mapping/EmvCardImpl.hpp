#pragma once

#include "emv/datamodel/ApplicationData.hpp"
#include "emv/datamodel/ApplicationInfo.hpp"
#include "emv/datamodel/PublicKeyCertificate.hpp"
#include "emv/smartcard/EmvSmartCard.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace emv::mapping {

// READ RECORD commands one operation sends at most (over its whole AFL).
constexpr std::size_t max_record_reads = 255;

// The card-level operations. Each starts again from application selection; nothing is kept
// between them.
class EmvCardImpl {
public:
    explicit EmvCardImpl(smartcard::EmvSmartCard card);

    // The applications of the directory, else those of the known AIDs the card selects.
    std::vector<datamodel::ApplicationInfo> applications();
    // The data of the selected application, read until the five record fields are known.
    datamodel::ApplicationData applicationData();
    // The certificates of the application with the AID; a later record wins over an earlier.
    datamodel::PublicKeyCertificate issuerPublicKeyCertificate(const framework::memory::ByteBuffer& aid);
    datamodel::PublicKeyCertificate iccPublicKeyCertificate(const framework::memory::ByteBuffer& aid);
    // Select, GET PROCESSING OPTIONS, then VERIFY of the plaintext PIN or on the PIN pad.
    void verifyPin(const std::string& pin);
    void verifyPinOnReader();

private:
    void prepareVerification();

    smartcard::EmvSmartCard card_;
};

}  // namespace emv::mapping
