#pragma once

#include "beid/datamodel/TlvRecord.hpp"

#include <string>

namespace beid::datamodel {

// The address record (card file 4033). Getters of absent fields raise BeidException.
class AddressData : public TlvRecord {
public:
    using TlvRecord::TlvRecord;

    bool hasStreetAndNumber() const;
    std::string getStreetAndNumber() const;
    bool hasZipCode() const;
    std::string getZipCode() const;
    bool hasMunicipality() const;
    std::string getMunicipality() const;
};

}  // namespace beid::datamodel
