#pragma once

#include "emv/mapping/EmvCard.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "readerapi/pcsc/PCSCReaderProvider.hpp"
#include "support/EmvCardModel.hpp"
#include "support/EmvCertificates.hpp"
#include "support/HexBytes.hpp"
#include "support/PcscRigSuite.hpp"

#include <chrono>
#include <memory>
#include <vector>

namespace orv::test {

// A pcscd of the test's own with one virtual EMV card in a reader named ReaderName, reached
// through the reader library's "pcsc" provider as the plug-in reaches it.
template <const char* ReaderName>
class EmvCardSuite : public PcscRigSuite<ReaderName> {
public:
    static void SetUpTestSuite()
    {
        PcscRigSuite<ReaderName>::SetUpTestSuite();
        readerapi::pcsc::registerPCSCReaderProvider();
    }

protected:
    using PcscRigSuite<ReaderName>::rig;
    using PcscRigSuite<ReaderName>::reader;

    void TearDown() override { remove(); }

    // The chain, made once per test program.
    static const EmvCertificateChain& chain()
    {
        static const EmvCertificateChain made = makeEmvCertificateChain(EmvCardModel::Profile{}.pan);
        return made;
    }

    // The standard card: the model's three applications and the run's certificate chain.
    static EmvCardModel::Profile standardProfile()
    {
        EmvCardModel::Profile profile;
        profile.applications = EmvCardModel::standardApplications();
        profile.issuerCertificate = chain().issuerCertificate;
        profile.issuerExponent = chain().issuerExponent;
        profile.issuerRemainder = chain().issuerRemainder;
        profile.iccCertificate = chain().iccCertificate;
        profile.iccExponent = chain().iccExponent;
        profile.iccRemainder = chain().iccRemainder;
        return profile;
    }

    EmvCardModel& insert(EmvCardModel::Profile profile)
    {
        model_ = std::make_shared<EmvCardModel>(std::move(profile));
        card_ = std::make_unique<VirtualCard>(model_);
        rig().insert(*card_, reader());
        return *model_;
    }

    // The card in the reader as the plug-in opens it: a new reader object, poll without waiting.
    emv::mapping::EmvCard open() const
    {
        using namespace std::chrono_literals;
        return emv::mapping::EmvCard(readerapi::CardReaderFactory::createCardReader(reader().name).poll(0ms));
    }

    // The command APDUs the card received, and those with the instruction byte.
    std::vector<framework::memory::ByteBuffer> received() const { return card_->receivedApdus(); }
    std::vector<framework::memory::ByteBuffer> received(std::uint8_t ins) const
    {
        std::vector<framework::memory::ByteBuffer> matching;
        for (const auto& apdu : received()) {
            if (apdu.size() > 1 && apdu[1] == ins) {
                matching.push_back(apdu);
            }
        }
        return matching;
    }

    void remove()
    {
        if (card_ && card_->isInserted()) {
            rig().remove(*card_, reader());
        }
        card_.reset();
    }

    std::shared_ptr<EmvCardModel> model_;
    std::unique_ptr<VirtualCard> card_;
};

inline constexpr char emv_reader_name[] = "Virtual PCD";
// A name the reader library takes for a reader with a PIN pad reached through pseudo-APDUs.
inline constexpr char emv_pin_pad_reader_name[] = "VASCO DIGIPASS 870";

class EmvCardTest : public EmvCardSuite<emv_reader_name> {};
class EmvPinPadTest : public EmvCardSuite<emv_pin_pad_reader_name> {};

}  // namespace orv::test
