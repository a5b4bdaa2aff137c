#pragma once

#include "support/HexBytes.hpp"
#include "emv/mapping/EmvCard.hpp"
#include "support/EmvCardModel.hpp"
#include "support/EmvCertificates.hpp"
#include "support/PcscRigSuite.hpp"

#include <memory>
#include <vector>

namespace orv::test {

inline constexpr char emv_reader_name[] = "Virtual PCD";

// A pcscd of the test's own with one virtual EMV card, reached through the reader library's
// "pcsc" provider as the plug-in reaches it.
class EmvCardTest : public PcscRigSuite<emv_reader_name> {
public:
    static void SetUpTestSuite();

protected:
    void TearDown() override;

    // The standard card: the model's three applications and the run's certificate chain.
    static EmvCardModel::Profile standardProfile();
    // The chain, made once per test program.
    static const EmvCertificateChain& chain();

    EmvCardModel& insert(EmvCardModel::Profile profile);
    // The card in the reader as the plug-in opens it: a new reader object, poll without waiting.
    emv::mapping::EmvCard open() const;
    // The command APDUs the card received, and those with the instruction byte.
    std::vector<framework::memory::ByteBuffer> received() const;
    std::vector<framework::memory::ByteBuffer> received(std::uint8_t ins) const;
    void clearReceived();
    void remove();

    std::shared_ptr<EmvCardModel> model_;
    std::unique_ptr<VirtualCard> card_;
};

}  // namespace orv::test
