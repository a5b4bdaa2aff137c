#include "beid/datamodel/AddressData.hpp"

namespace beid::datamodel {

bool AddressData::hasStreetAndNumber() const
{
    return has(1);
}

bool AddressData::hasZipCode() const
{
    return has(2);
}

bool AddressData::hasMunicipality() const
{
    return has(3);
}

std::string AddressData::getStreetAndNumber() const
{
    return text(1, "Street and number not available.");
}

std::string AddressData::getZipCode() const
{
    return text(2, "Zip code not available.");
}

std::string AddressData::getMunicipality() const
{
    return text(3, "Municipality not available.");
}

}  // namespace beid::datamodel
