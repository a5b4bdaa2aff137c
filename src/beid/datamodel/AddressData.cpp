/*
 * Reads the address fields by number, 1 to 3, through text(), handing it a message specific to
 * each field.
 */
#include "beid/datamodel/AddressData.hpp"

namespace beid::datamodel {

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
