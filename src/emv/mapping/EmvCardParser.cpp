/*
 * Decodes TLV answers from the card into application entries, file locators and holder data. A
 * parser deserializes the answer into one object, checks the outer tag or, for the locator,
 * branches on it, and then looks among the children. Record parsers share read_record, and both
 * sources of a short file identifier share check_sfi. Nothing is stored between calls;
 * parseApplicationData writes into the caller's structure and leaves fields without a tag
 * untouched, which lets them gather over successive records.
 */
#include "emv/mapping/EmvCardParser.hpp"

#include "emv/EmvException.hpp"
#include "framework/core/asn1/Asn1Object.hpp"

#include <algorithm>
#include <cctype>

namespace emv::mapping {
namespace {

using datamodel::ApplicationData;
using datamodel::ApplicationFileLocator;
using datamodel::ApplicationInfo;
using framework::asn1::asn1_type;
using framework::asn1::Asn1Object;
using framework::memory::ByteBuffer;

using Children = std::vector<Asn1Object>;

constexpr std::uint16_t tag_fci = 0x6F;
constexpr std::uint16_t tag_df_name = 0x84;
constexpr std::uint16_t tag_proprietary = 0xA5;
constexpr std::uint16_t tag_directory_sfi = 0x88;
constexpr std::uint16_t tag_record = 0x70;
constexpr std::uint16_t tag_application = 0x61;
constexpr std::uint16_t tag_aid = 0x4F;
constexpr std::uint16_t tag_label = 0x50;
constexpr std::uint16_t tag_priority = 0x87;
constexpr std::uint16_t tag_format1 = 0x80;
constexpr std::uint16_t tag_afl = 0x94;
constexpr std::uint16_t tag_pan = 0x5A;
constexpr std::uint16_t tag_name = 0x5F20;
constexpr std::uint16_t tag_effective_date = 0x5F25;
constexpr std::uint16_t tag_expiration_date = 0x5F24;
constexpr std::uint16_t tag_country_code = 0x5F28;
constexpr std::size_t aip_size = 2;
constexpr std::size_t afl_entry_size = 4;
constexpr const char* invalid_record_start = "Failed to parse the application data, invalid start tag";

Children children_of(const Asn1Object& object)
{
    return framework::asn1::from_asn1(object, asn1_type<Children>{});
}

std::optional<ByteBuffer> find_tag(const Asn1Object& object, std::uint16_t tag)
{
    if (const auto child = framework::asn1::find_child(object, tag)) {
        return child->value();
    }
    return std::nullopt;
}

Asn1Object read_record(const ByteBuffer& record)
{
    Asn1Object object = Asn1Object::deserialize(record);
    if (object.tag() != tag_record) {
        FRAMEWORK_THROW(EmvException(invalid_record_start));
    }
    return object;
}

std::string text_of(const ByteBuffer& value)
{
    return std::string(value.begin(), value.end());
}

std::string trimmed(const std::string& text)
{
    // isspace is undefined for negative values other than EOF, so a char above 7F has to be passed
    // as unsigned.
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    // The backward search stops at first, so blank text yields an empty string instead of crossed
    // iterators. For " AB " first is at 1 and last at 3, leaving "AB".
    const auto last = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(first), isSpace).base();
    return std::string(first, last);
}

// The digits before the F padding, at most max_pan_digits of them.
std::string pan_digits(const ByteBuffer& value)
{
    std::string digits = value.toHexString();
    // A number with an odd count of digits ends in a padding F: bytes 12 34 5F give 12345F and
    // then 12345. Without an F, find returns npos and the whole string stays.
    digits = digits.substr(0, digits.find('F'));
    return digits.substr(0, max_pan_digits);
}

void check_sfi(std::uint8_t sfi)
{
    if (sfi < min_sfi || sfi > max_sfi) {
        FRAMEWORK_THROW(EmvInvalidCardDataException("The card names a short file outside 1 to 30.")
                        << framework::tag<card_sfi_>(static_cast<int>(sfi)));
    }
}

}  // namespace

std::uint8_t EmvCardParser::parseSfiFromPse(const ByteBuffer& fci)
{
    const Asn1Object object = Asn1Object::deserialize(fci);
    if (object.tag() != tag_fci) {
        FRAMEWORK_THROW(EmvException("Failed to parse the PSE response, invalid start tag"));
    }
    const auto proprietary = framework::asn1::find_child(object, tag_proprietary);
    if (!proprietary) {
        FRAMEWORK_THROW(EmvException("FCI proprietary template not found in the data"));
    }
    const auto sfiObject = framework::asn1::find_child(*proprietary, tag_directory_sfi);
    if (!sfiObject) {
        FRAMEWORK_THROW(EmvException("SFI not found in the data"));
    }
    const std::uint8_t sfi = framework::asn1::from_asn1(*sfiObject, asn1_type<unsigned char>{});
    check_sfi(sfi);
    return sfi;
}

std::vector<ApplicationInfo> EmvCardParser::parseApplicationsOnCard(const ByteBuffer& record)
{
    const Asn1Object object = read_record(record);
    std::vector<ApplicationInfo> applications;
    for (const auto& entry : children_of(object)) {
        if (entry.tag() != tag_application) {
            FRAMEWORK_THROW(EmvException("No application template found"));
        }
        const Children fields = children_of(entry);
        // The size test comes first so that the three index reads stay in range. The order AID,
        // label, priority is required, and further fields are ignored. A mismatch ends the loop
        // with the entries gathered so far.
        if (fields.size() < 3 || fields[0].tag() != tag_aid || fields[1].tag() != tag_label ||
            fields[2].tag() != tag_priority) {
            break;
        }
        applications.emplace_back(fields[0].value(), text_of(fields[1].value()),
                                  framework::asn1::from_asn1(fields[2], asn1_type<unsigned char>{}));
    }
    // Lower numbers come first: priorities 3, 1, 3 become 1, 3, 3. The stable sort is what keeps
    // the two entries of priority 3 in record order.
    std::stable_sort(applications.begin(), applications.end(),
                     [](const ApplicationInfo& a, const ApplicationInfo& b) { return a.priority < b.priority; });
    return applications;
}

ApplicationInfo EmvCardParser::parseApplicationInfo(const ByteBuffer& fci, const std::string& name)
{
    const Asn1Object object = Asn1Object::deserialize(fci);
    if (object.tag() != tag_fci) {
        FRAMEWORK_THROW(EmvException(invalid_record_start));
    }
    const auto aid = find_tag(object, tag_df_name);
    if (!aid) {
        FRAMEWORK_THROW(EmvException("Dedicated file name not found in the data"));
    }
    const auto proprietary = framework::asn1::find_child(object, tag_proprietary);
    if (!proprietary) {
        FRAMEWORK_THROW(EmvException("FCI proprietary template not found in the data"));
    }
    const auto label = find_tag(*proprietary, tag_label);
    const auto priority = framework::asn1::find_child(*proprietary, tag_priority);
    // Label and priority are optional here, with the caller's name and 0 as fallbacks; the file
    // name and the proprietary template are not.
    return ApplicationInfo(*aid, label ? text_of(*label) : name,
                           priority ? framework::asn1::from_asn1(*priority, asn1_type<unsigned char>{}) : 0);
}

std::vector<ApplicationFileLocator> EmvCardParser::parseApplicationFileLocator(const ByteBuffer& answer)
{
    const Asn1Object object = Asn1Object::deserialize(answer);
    // Stays empty when neither form supplies a locator, which gives an empty list and no error.
    ByteBuffer locators;
    if (object.tag() == tag_format1) {
        if (object.value().size() < aip_size) {
            FRAMEWORK_THROW(EmvException("Failed to parse the Application file locator"));
        }
        // The length test above keeps this cut within the value. A value of 00 00 08 01 03 00
        // leaves 08 01 03 00, which is SFI 1, records 1 to 3.
        locators = object.value().substr(aip_size);
    } else if (const auto afl = find_tag(object, tag_afl)) {
        locators = *afl;
    }
    // Whole entries of four bytes keep the reads up to i + 3 inside the buffer; a length of 6 is
    // refused.
    if (locators.size() % afl_entry_size != 0) {
        FRAMEWORK_THROW(EmvException("Failed to parse the Application file locator"));
    }
    std::vector<ApplicationFileLocator> entries;
    for (std::size_t i = 0; i < locators.size(); i += afl_entry_size) {
        // The identifier sits in the upper five bits: hexadecimal 08 gives 1 and 10 gives 2. Five
        // bits reach from 0 to 31, so the check refuses just the two ends.
        const auto sfi = static_cast<std::uint8_t>(locators[i] >> 3);
        check_sfi(sfi);
        entries.push_back({sfi, locators[i + 1], locators[i + 2], locators[i + 3]});
    }
    return entries;
}

void EmvCardParser::parseApplicationData(const ByteBuffer& record, ApplicationData& data)
{
    const Asn1Object object = read_record(record);
    if (const auto pan = find_tag(object, tag_pan)) {
        data.pan = pan_digits(*pan);
    }
    if (const auto name = find_tag(object, tag_name)) {
        data.name = trimmed(text_of(*name));
    }
    if (const auto date = find_tag(object, tag_effective_date)) {
        data.effective_date = date->toHexString();
    }
    if (const auto date = find_tag(object, tag_expiration_date)) {
        data.expiration_date = date->toHexString();
    }
    if (const auto code = find_tag(object, tag_country_code)) {
        data.country_code = code->toHexString();
    }
}

// A record without the outer tag 70 raises an exception; an empty result means a 70 template that
// lacks the wanted tag.
std::optional<ByteBuffer> EmvCardParser::findPublicKeyCertificateTag(const ByteBuffer& record, std::uint16_t tag)
{
    return find_tag(read_record(record), tag);
}

}  // namespace emv::mapping
