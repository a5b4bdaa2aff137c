#pragma once

#include "beid/mapping/BasicBelgiumEidCard.hpp"
#include "readerapi/core/CardReaderFactory.hpp"

#include <chrono>
#include <string>

namespace orv::bench {

// One read of every file a page reads, through the card mapping on a new connection and
// transaction, parsed as the service parses it, in the order of a read of all items.
inline void read_every_eid_file(const std::string& reader)
{
    beid::mapping::BelgiumEidCard card(
        readerapi::CardReaderFactory::createCardReader(reader).poll(std::chrono::milliseconds(0)));
    card.readRnDataSignature();
    card.readRnData();
    card.readAddressDataSignature();
    card.readAddressData();
    card.readPhoto();
    card.readRrnCertificate();
    card.readRootCertificate();
    card.readCitizenCertificate();
    card.readAuthenticationCertificate();
    card.readNonRepudiationCertificate();
}

}  // namespace orv::bench
