/*
 * Declares typed access to the fields of the identity record on top of the shared record class,
 * which holds the bytes and does the lookups. Nothing is cached here, so each getter searches the
 * record list again and returns a value of its own.
 */
#pragma once

#include "beid/datamodel/TlvRecord.hpp"

#include <string>

namespace beid::datamodel {

// The identity record (card file 4031). Getters of absent fields raise BeidException.
class RnData : public TlvRecord {
public:
    using TlvRecord::TlvRecord;

    std::string getCardNumber() const;
    framework::memory::ByteBuffer getChipNumber() const;
    std::string getCardValidityDateBegin() const;
    std::string getCardValidityDateEnd() const;
    std::string getCardDeliveryMunicipality() const;
    std::string getNationalNumber() const;
    std::string getName() const;
    // The has methods let a caller test an optional field first; the getters above have no such
    // test and report absence by exception alone.
    bool hasFirstNames() const;
    std::string getFirstNames() const;
    bool hasThirdName() const;
    std::string getThirdName() const;
    bool hasNationality() const;
    std::string getNationality() const;
    bool hasBirthLocation() const;
    std::string getBirthLocation() const;
    bool hasBirthDate() const;
    std::string getBirthDate() const;
    bool hasSex() const;
    std::string getSex() const;
    bool hasNobleCondition() const;
    std::string getNobleCondition() const;
    bool hasDocumentType() const;
    std::string getDocumentType() const;
    // "0" when the card has no special status.
    std::string getSpecialStatus() const;
    bool hasPhotoHash() const;
    framework::memory::ByteBuffer getPhotoHash() const;
};

}  // namespace beid::datamodel
