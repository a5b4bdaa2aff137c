/*
 * Finds and selects a payment application on the card and returns its FCI. The card's own
 * directory is tried first, under the contactless or contact name, and its applications are
 * selected in priority order. If none can be selected, a fixed table of known AIDs is tried from
 * the top. An empty buffer passed between these steps means that nothing was selected.
 */
#include "emv/mapping/detail/ApplicationSelection.hpp"

#include "emv/EmvException.hpp"
#include "emv/mapping/EmvCardParser.hpp"
#include "framework/logging/Log.hpp"

#include <algorithm>

namespace emv::mapping::detail {
namespace {

using datamodel::ApplicationInfo;
using framework::logging::channel_framework;
using framework::logging::debug;
using framework::memory::ByteBuffer;

// 1PAY.SYS.DDF01 and 2PAY.SYS.DDF01.
const ByteBuffer pse_name = ByteBuffer::fromHexString("315041592E5359532E4444463031");
const ByteBuffer ppse_name = ByteBuffer::fromHexString("325041592E5359532E4444463031");

ApplicationInfo known(const char* label, const char* aid)
{
    return ApplicationInfo(ByteBuffer::fromHexString(aid), label, 0);
}

// The order of this table is the order of the attempts. The full MASTERCARD AID A0000000041010
// therefore comes before its shorter prefix A000000004.
const std::vector<ApplicationInfo> known_application_table{
    known("VISA AUTH", "A0000000038002"),   known("VISA", "A0000000031010"),
    known("MASTERCARD", "A0000000041010"),  known("SECURE CODE", "A0000000048002"),
    known("BANCONTACT", "D056000666111010"), known("VPAY", "A0000000032020"),
    known("MAESTRO", "A0000000043060"),     known("BANCONTACT2", "A0000001761010"),
    known("AMEX", "A00000002501"),          known("MASTERCARD", "A000000004"),
    known("ELECTRON", "A0000000032010"),
};

// The directory's records from 1 on; a refused record ends it, but a refused first record
// means there is no directory.
std::vector<ApplicationInfo> read_directory(smartcard::EmvSmartCard& card, std::uint8_t sfi)
{
    std::vector<ApplicationInfo> applications;
    // The upper bound stops the loop on a card that never refuses a record.
    for (std::size_t record = 1; record <= max_directory_records; ++record) {
        ByteBuffer data;
        try {
            data = card.readRecord(sfi, static_cast<std::uint8_t>(record));
        } catch (const EmvException&) {
            if (record == 1) {
                // Passed on to applications_in_directory, which reports an ordinary EmvException
                // as a directory not found.
                throw;
            }
            break;
        }
        // Parsed outside the try block, so a record that cannot be parsed is not mistaken for the
        // end of the directory.
        const auto found = EmvCardParser::parseApplicationsOnCard(data);
        applications.insert(applications.end(), found.begin(), found.end());
    }
    // Lower numbers come first. The sort is stable, so applications of equal priority keep their
    // record order.
    std::stable_sort(applications.begin(), applications.end(),
                     [](const ApplicationInfo& a, const ApplicationInfo& b) { return a.priority < b.priority; });
    return applications;
}

ByteBuffer select_using_directory(smartcard::EmvSmartCard& card)
{
    const auto listing = applications_in_directory(card);
    if (!listing.found) {
        return {};
    }
    for (const auto& application : listing.applications) {
        FRAMEWORK_LOG(channel_framework, debug,
                      "Selecting application " << application.label << " with AID " << application.aid.toHexString());
        // A listed application may still refuse selection; the next one is then tried.
        if (auto fci = try_select(card, application.aid)) {
            return std::move(*fci);
        }
    }
    return {};
}

ByteBuffer select_using_known_applications(smartcard::EmvSmartCard& card)
{
    FRAMEWORK_LOG(channel_framework, debug, "Selecting application using priority list");
    for (const auto& application : known_application_table) {
        if (auto fci = try_select(card, application.aid)) {
            return std::move(*fci);
        }
    }
    return {};
}

}  // namespace

const std::vector<ApplicationInfo>& known_applications()
{
    return known_application_table;
}

// A refusal raised as EmvException becomes nullopt, which lets the loops above move on to the next
// AID.
std::optional<ByteBuffer> try_select(smartcard::EmvSmartCard& card, const ByteBuffer& aid)
{
    try {
        return card.selectApplication(aid);
    } catch (const EmvException&) {
        return std::nullopt;
    }
}

DirectoryListing applications_in_directory(smartcard::EmvSmartCard& card)
{
    const bool contactless = card.isContactless();
    if (contactless) {
        FRAMEWORK_LOG(channel_framework, debug, "Selecting application using PPSE (contactless)");
    } else {
        FRAMEWORK_LOG(channel_framework, debug, "Selecting application using PSE (contact)");
    }
    try {
        // The directory has to be selected before its records are read, and its FCI names the SFI
        // they are in.
        const ByteBuffer fci = card.selectApplication(contactless ? ppse_name : pse_name);
        return {true, read_directory(card, EmvCardParser::parseSfiFromPse(fci))};
    } catch (const EmvInvalidCardDataException&) {
        throw;
    } catch (const EmvException&) {
        return {false, {}};
    }
}

ByteBuffer select_application(smartcard::EmvSmartCard& card)
{
    FRAMEWORK_LOG(channel_framework, debug, "Selecting the application using the PSE method");
    ByteBuffer fci = select_using_directory(card);
    // Also reached when a directory exists but none of its applications could be selected.
    if (fci.empty()) {
        FRAMEWORK_LOG(channel_framework, debug, "PSE not supported, selecting the application using the priority list");
        fci = select_using_known_applications(card);
    }
    if (fci.empty()) {
        FRAMEWORK_THROW(EmvException("No application available on the card."));
    }
    return fci;
}

}  // namespace emv::mapping::detail
