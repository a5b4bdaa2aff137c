#pragma once

#include "beid/datamodel/TlvRecord.hpp"

#include <string>

namespace beid::datamodel {

// The address record (card file 4033). Getters of absent fields raise BeidException.
class AddressData : public TlvRecord {
public:
    using TlvRecord::TlvRecord;

    std::string getStreetAndNumber() const;
    std::string getZipCode() const;
    std::string getMunicipality() const;
};

}  // namespace beid::datamodel
