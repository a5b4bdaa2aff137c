/*
 * Checks that identity and address records, built from tag-length-value bytes, give back each
 * field as stored and raise the right message when one is absent. Small helpers assemble the
 * bytes, and a table of tag, getter and message drives the identity tests, so the same rows serve
 * for both present and absent fields. Further tests cover repeated tags, byte fields, malformed
 * lengths and the version number.
 */
#include "beid/BeidException.hpp"
#include "beid/datamodel/AddressData.hpp"
#include "beid/datamodel/DataParser.hpp"
#include "beid/datamodel/RnData.hpp"
#include "beid/tlv/TlvException.hpp"
#include "support/ExceptionMessage.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using beid::datamodel::AddressData;
using beid::datamodel::DataParser;
using beid::datamodel::RnData;
using framework::memory::ByteBuffer;
using orv::test::messageOf;

// Writes tag, one length byte, then the value: tag 7 with "First" gives 07 05 46 69 72 73 74. The
// length is cut to one byte, so values must stay short.
ByteBuffer record(std::uint8_t tag, const std::string& value)
{
    ByteBuffer bytes{tag, static_cast<std::uint8_t>(value.size())};
    return bytes.append(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
}

// Keeps the order and any repeated tag, which the test of a doubled name relies on.
ByteBuffer records(std::initializer_list<std::pair<std::uint8_t, std::string>> fields)
{
    ByteBuffer bytes;
    for (const auto& field : fields) {
        bytes.append(record(field.first, field.second));
    }
    return bytes;
}

// Every text field of the identity record: its tag, its getter and its message when absent.
struct TextField {
    std::uint8_t tag;
    // Holds a pointer to a member function; the record to read is passed as its first argument.
    std::function<std::string(const RnData&)> get;
    const char* absent;
};

// Tags 2, 16 and 17 have no row: 2 and 17 are read as bytes, and 16 has a default instead of a
// message.
const TextField identity_fields[] = {
    {1, &RnData::getCardNumber, "Card number not available."},
    {3, &RnData::getCardValidityDateBegin, "Card validity date begin not available."},
    {4, &RnData::getCardValidityDateEnd, "Card validity date end not available."},
    {5, &RnData::getCardDeliveryMunicipality, "Card delivery municipality not available."},
    {6, &RnData::getNationalNumber, "National number not available."},
    {7, &RnData::getName, "Name not available."},
    {8, &RnData::getFirstNames, "First names not available."},
    {9, &RnData::getThirdName, "First letter of third given name not available."},
    {10, &RnData::getNationality, "Nationality not available."},
    {11, &RnData::getBirthLocation, "Birth location not available."},
    {12, &RnData::getBirthDate, "Birth date not available."},
    {13, &RnData::getSex, "Sex not available."},
    {14, &RnData::getNobleCondition, "Noble condition not available."},
    {15, &RnData::getDocumentType, "Document type not available."},
};

TEST(RnData, EachGetterReadsItsTagAsStored)
{
    ByteBuffer bytes;
    for (const auto& field : identity_fields) {
        // Each value names its own tag, so a getter reading the wrong one is caught. Tag 7 holds
        // "v7 " and the two UTF-8 bytes of an accented e, which must come back unconverted.
        bytes.append(record(field.tag, "v" + std::to_string(field.tag) + " \xC3\xA9"));
    }
    const RnData data(bytes);
    for (const auto& field : identity_fields) {
        // The tag is cast to int because a uint8_t would be printed as a character.
        EXPECT_EQ(field.get(data), "v" + std::to_string(field.tag) + " \xC3\xA9") << int(field.tag);
    }
    EXPECT_EQ(data.getRawData(), bytes);
}

TEST(RnData, AnAbsentFieldRaisesItsMessageAndTheRecordStaysUsable)
{
    // No bytes at all still make a valid record. One object serves all the getters, so each call
    // also shows that the exceptions before it did no harm. Special status and version fall back
    // to "0" and 0 instead of raising.
    const RnData empty(ByteBuffer{});
    for (const auto& field : identity_fields) {
        EXPECT_EQ(messageOf<beid::BeidException>([&] { field.get(empty); }), field.absent) << int(field.tag);
    }
    EXPECT_EQ(messageOf<beid::BeidException>([&] { empty.getChipNumber(); }), "Chip number not available.");
    EXPECT_EQ(messageOf<beid::BeidException>([&] { empty.getPhotoHash(); }), "Photo hash not available.");
    EXPECT_EQ(empty.getSpecialStatus(), "0");
    EXPECT_EQ(empty.getVersion(), 0u);
}

TEST(RnData, PresenceTestsAndByteFields)
{
    // Tag 7 comes twice and the first value must win. The tags left out here are the ones whose
    // presence tests must answer false below.
    const RnData data(records({{7, "First"}, {7, "Second"}, {2, "\x01\x02"}, {16, "1"}, {17, "\xAA\xBB"}}));
    EXPECT_EQ(data.getName(), "First");
    EXPECT_EQ(data.getChipNumber(), (ByteBuffer{0x01, 0x02}));
    EXPECT_EQ(data.getPhotoHash(), (ByteBuffer{0xAA, 0xBB}));
    EXPECT_TRUE(data.hasPhotoHash());
    EXPECT_EQ(data.getSpecialStatus(), "1");
    EXPECT_FALSE(data.hasFirstNames());
    EXPECT_FALSE(data.hasThirdName());
    EXPECT_FALSE(data.hasNationality());
    EXPECT_FALSE(data.hasBirthLocation());
    EXPECT_FALSE(data.hasBirthDate());
    EXPECT_FALSE(data.hasSex());
    EXPECT_FALSE(data.hasNobleCondition());
    EXPECT_FALSE(data.hasDocumentType());
    // The reverse case: tags 8 to 15 are all there, so the same eight presence tests must answer
    // true.
    const RnData full(records({{8, "a"}, {9, "b"}, {10, "c"}, {11, "d"}, {12, "e"}, {13, "f"}, {14, "g"}, {15, "h"}}));
    EXPECT_TRUE(full.hasFirstNames() && full.hasThirdName() && full.hasNationality() && full.hasBirthLocation() &&
                full.hasBirthDate() && full.hasSex() && full.hasNobleCondition() && full.hasDocumentType());
}

TEST(RnData, AMalformedRecordIsNotBuilt)
{
    // Tag 1 announces three bytes but only 41 42 follow, so the constructor itself raises and no
    // object exists.
    EXPECT_THROW(RnData(ByteBuffer::fromHexString("01034142")), beid::TlvInvalidTlvLength);
    EXPECT_THROW(AddressData(ByteBuffer::fromHexString("01034142")), beid::TlvInvalidTlvLength);
}

TEST(AddressData, GettersAndTheirMessages)
{
    // The address record numbers its tags on its own: 1 is the street here, while in the identity
    // record it is the card number.
    const AddressData address(records({{1, "Rue de la Loi 16"}, {2, "1000"}, {3, "Bruxelles"}}));
    EXPECT_EQ(address.getStreetAndNumber(), "Rue de la Loi 16");
    EXPECT_EQ(address.getZipCode(), "1000");
    EXPECT_EQ(address.getMunicipality(), "Bruxelles");
    const AddressData empty(ByteBuffer{});
    EXPECT_EQ(messageOf<beid::BeidException>([&] { empty.getStreetAndNumber(); }), "Street and number not available.");
    EXPECT_EQ(messageOf<beid::BeidException>([&] { empty.getZipCode(); }), "Zip code not available.");
    EXPECT_EQ(messageOf<beid::BeidException>([&] { empty.getMunicipality(); }), "Municipality not available.");
}

TEST(DataParser, VersionFromTagZero)
{
    // The value of tag 0 is read low byte first: 05 01 is 5 + 1 * 256 = 261. A missing tag 0, a
    // three-byte value and an empty buffer all give 0.
    const std::pair<const char*, unsigned> cases[] = {
        {"000105", 5}, {"00020501", 261}, {"0103414243", 0}, {"0003010203", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        beid::TlvList list;
        list.parseTlvBuffer(ByteBuffer::fromHexString(c.first));
        EXPECT_EQ(DataParser::parseVersion(list), c.second) << c.first;
    }
    beid::TlvList list;
    // The parser raises a general message; the getters tested above name the absent field instead.
    EXPECT_EQ(messageOf<beid::BeidException>([&] { DataParser::parseUtf8Data(1, list); }), "Tag not found");
}

}  // namespace
