/*
 * Maps each identity field to its tag number in the parsed record list. Getters pass the tag and a
 * message of their own to the inherited text() or bytes(), which raise that message when the tag
 * is absent. Fields that a caller may test first have a has method using the same tag, so the two
 * numbers must change together. The special status stands apart: its absence gives a default value
 * instead of an exception.
 */
#include "beid/datamodel/RnData.hpp"

#include "beid/BeidException.hpp"
#include "beid/datamodel/DataParser.hpp"

namespace beid::datamodel {

std::string RnData::getCardNumber() const
{
    return text(1, "Card number not available.");
}

// Returned as raw bytes, like the photo hash, and not passed through a string as the other fields
// are.
framework::memory::ByteBuffer RnData::getChipNumber() const
{
    return bytes(2, "Chip number not available.");
}

std::string RnData::getCardValidityDateBegin() const
{
    return text(3, "Card validity date begin not available.");
}

std::string RnData::getCardValidityDateEnd() const
{
    return text(4, "Card validity date end not available.");
}

std::string RnData::getCardDeliveryMunicipality() const
{
    return text(5, "Card delivery municipality not available.");
}

std::string RnData::getNationalNumber() const
{
    return text(6, "National number not available.");
}

std::string RnData::getName() const
{
    return text(7, "Name not available.");
}

bool RnData::hasFirstNames() const
{
    return has(8);
}

std::string RnData::getFirstNames() const
{
    return text(8, "First names not available.");
}

bool RnData::hasThirdName() const
{
    return has(9);
}

std::string RnData::getThirdName() const
{
    return text(9, "First letter of third given name not available.");
}

bool RnData::hasNationality() const
{
    return has(10);
}

std::string RnData::getNationality() const
{
    return text(10, "Nationality not available.");
}

bool RnData::hasBirthLocation() const
{
    return has(11);
}

std::string RnData::getBirthLocation() const
{
    return text(11, "Birth location not available.");
}

bool RnData::hasBirthDate() const
{
    return has(12);
}

std::string RnData::getBirthDate() const
{
    return text(12, "Birth date not available.");
}

bool RnData::hasSex() const
{
    return has(13);
}

std::string RnData::getSex() const
{
    return text(13, "Sex not available.");
}

bool RnData::hasNobleCondition() const
{
    return has(14);
}

std::string RnData::getNobleCondition() const
{
    return text(14, "Noble condition not available.");
}

bool RnData::hasDocumentType() const
{
    return has(15);
}

std::string RnData::getDocumentType() const
{
    return text(15, "Document type not available.");
}

std::string RnData::getSpecialStatus() const
{
    // Calls the parser directly because absence is a normal answer here: its exception becomes
    // "0". A record that is present but empty still gives an empty string.
    try {
        return DataParser::parseUtf8Data(16, getTlvList());
    } catch (const BeidException&) {
        return "0";
    }
}

bool RnData::hasPhotoHash() const
{
    return has(17);
}

framework::memory::ByteBuffer RnData::getPhotoHash() const
{
    return bytes(17, "Photo hash not available.");
}

}  // namespace beid::datamodel
