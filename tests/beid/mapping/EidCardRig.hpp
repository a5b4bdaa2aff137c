#pragma once

#include "beid/mapping/BasicBelgiumEidCard.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "readerapi/pcsc/PcscProviderSuite.hpp"
#include "support/EidCardModel.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orv::test {

// The virtual eID card in a vpcd reader of the suite's name, reached through the "pcsc"
// provider as the service reaches a card.
template <const char* FriendlyName>
class EidCardRig : public PcscProviderSuite<FriendlyName> {
protected:
    using Suite = PcscProviderSuite<FriendlyName>;

    void insert() { Suite::rig().insert(card, Suite::reader()); }

    readerapi::CardChannel poll()
    {
        using namespace std::chrono_literals;
        return readerapi::CardReaderFactory::createCardReader(Suite::reader().name).poll(0ms);
    }

    beid::mapping::BelgiumEidCard open() { return beid::mapping::BelgiumEidCard(poll()); }

    std::vector<std::string> journal() const
    {
        std::vector<std::string> commands;
        for (const auto& apdu : card.receivedApdus()) {
            commands.push_back(apdu.toHexString());
        }
        return commands;
    }

    std::shared_ptr<EidCardModel> model = std::make_shared<EidCardModel>();
    VirtualCard card{model};
};

}  // namespace orv::test
