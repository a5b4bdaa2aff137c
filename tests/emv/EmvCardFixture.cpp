/*
 * Puts a virtual EMV card into the rig's reader and opens it through the reader library. insert()
 * has to come first, since it makes the model and the card that the other steps work on. The
 * received commands are read from the card object, so they must be fetched before remove() drops
 * it.
 */
#include "emv/EmvCardFixture.hpp"

#include "readerapi/core/CardReaderFactory.hpp"
#include "readerapi/pcsc/PCSCReaderProvider.hpp"

#include <chrono>

namespace orv::test {

using framework::memory::ByteBuffer;

void EmvCardTest::SetUpTestSuite()
{
    PcscRigSuite::SetUpTestSuite();
    readerapi::pcsc::registerPCSCReaderProvider();
}

void EmvCardTest::TearDown()
{
    remove();
}

const EmvCertificateChain& EmvCardTest::chain()
{
    // The certificates are made for the default profile's PAN. A test that changes the PAN of its
    // profile still gets certificates for the default one.
    static const EmvCertificateChain made = makeEmvCertificateChain(EmvCardModel::Profile{}.pan);
    return made;
}

EmvCardModel::Profile EmvCardTest::standardProfile()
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

EmvCardModel& EmvCardTest::insert(EmvCardModel::Profile profile)
{
    // remove() resets card_ but not model_, so the model can still be asked after the card has
    // left the reader.
    model_ = std::make_shared<EmvCardModel>(std::move(profile));
    card_ = std::make_unique<VirtualCard>(model_);
    rig().insert(*card_, reader());
    return *model_;
}

emv::mapping::EmvCard EmvCardTest::open() const
{
    using namespace std::chrono_literals;
    return emv::mapping::EmvCard(readerapi::CardReaderFactory::createCardReader(reader().name).poll(0ms));
}

std::vector<ByteBuffer> EmvCardTest::received() const
{
    return card_->receivedApdus();
}

std::vector<ByteBuffer> EmvCardTest::received(std::uint8_t ins) const
{
    std::vector<ByteBuffer> matching;
    for (const auto& apdu : received()) {
        if (apdu.size() > 1 && apdu[1] == ins) {
            matching.push_back(apdu);
        }
    }
    return matching;
}

void EmvCardTest::clearReceived()
{
    card_->clearReceived();
}

void EmvCardTest::remove()
{
    // Tests may call remove() themselves and TearDown() calls it again; the null check makes the
    // second call harmless.
    if (card_ && card_->isInserted()) {
        rig().remove(*card_, reader());
    }
    card_.reset();
}

}  // namespace orv::test
