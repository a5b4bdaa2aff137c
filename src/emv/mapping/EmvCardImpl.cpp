/*
 * Builds whole card operations from single commands: listing applications, reading holder data,
 * fetching certificates and preparing a PIN check. A data or certificate read selects an
 * application, sends the processing options command built from the returned FCI, parses the file
 * locator in the answer and walks the named records through for_each_record. EmvCardParser decodes
 * the answers, while the selection helpers deal with the directory and the known AIDs. The steps
 * must keep this order, since each takes its input from the answer before it.
 */
#include "emv/mapping/EmvCardImpl.hpp"

#include "emv/EmvException.hpp"
#include "emv/datamodel/ProcessingOptionsDataObjectList.hpp"
#include "emv/mapping/EmvCardParser.hpp"
#include "emv/mapping/detail/ApplicationSelection.hpp"

#include <algorithm>
#include <utility>

namespace emv::mapping {
namespace {

using datamodel::ApplicationData;
using datamodel::ApplicationFileLocator;
using datamodel::ApplicationInfo;
using datamodel::PublicKeyCertificate;
using framework::memory::ByteBuffer;

struct record_reads_ {};

// Tags of the three record objects that make up one certificate, so that one read routine serves
// both the issuer and the card.
struct CertificateTags {
    std::uint16_t data;
    std::uint16_t exponent;
    std::uint16_t remainder;
};

constexpr CertificateTags issuer_certificate_tags{0x90, 0x9F32, 0x92};
constexpr CertificateTags icc_certificate_tags{0x9F46, 0x9F47, 0x9F48};

// Refuses an AFL that would take more READ RECORDs than one operation sends, before any.
void check_record_reads(const std::vector<ApplicationFileLocator>& locators)
{
    std::size_t reads = 0;
    for (const auto& entry : locators) {
        // Record ranges are inclusive: 1 to 3 counts 3 reads. An entry whose last record is below
        // its first counts none, as the loop in for_each_record does not run for it; without this
        // test the unsigned sum would wrap.
        if (entry.lastRecord >= entry.firstRecord) {
            reads += entry.lastRecord - entry.firstRecord + 1u;
        }
    }
    if (reads > max_record_reads) {
        FRAMEWORK_THROW(EmvInvalidCardDataException("The application file locator names too many records.")
                        << framework::tag<record_reads_>(reads));
    }
}

// Calls visit(record) for each record the AFL names, in order, while visit returns true.
template <class Visit>
void for_each_record(smartcard::EmvSmartCard& card, const std::vector<ApplicationFileLocator>& locators, Visit visit)
{
    check_record_reads(locators);
    for (const auto& entry : locators) {
        // The counter is wider than a byte because a last record of 255 would never end a
        // byte-wide loop: 255 plus 1 would wrap to 0.
        for (unsigned record = entry.firstRecord; record <= entry.lastRecord; ++record) {
            if (!visit(card.readRecord(entry.sfi, static_cast<std::uint8_t>(record)))) {
                return;
            }
        }
    }
}

std::vector<ApplicationFileLocator> read_file_locator(smartcard::EmvSmartCard& card, const ByteBuffer& fci)
{
    const auto options = datamodel::processing_options_from_fci(fci);
    return EmvCardParser::parseApplicationFileLocator(card.getProcessingOptions(options.command));
}

bool is_complete(const ApplicationData& data)
{
    // Language and country are left out because they come from the FCI, not from the records.
    return !data.pan.empty() && !data.name.empty() && !data.effective_date.empty() &&
           !data.expiration_date.empty() && !data.country_code.empty();
}

PublicKeyCertificate read_public_key_certificate(smartcard::EmvSmartCard& card, const ByteBuffer& aid,
                                                 const CertificateTags& tags)
{
    const auto fci = detail::try_select(card, aid);
    if (!fci) {
        FRAMEWORK_THROW(EmvException("AID not found on the card"));
    }
    PublicKeyCertificate certificate;
    for_each_record(card, read_file_locator(card, *fci), [&](const ByteBuffer& record) {
        const std::pair<std::uint16_t, ByteBuffer*> parts[] = {
            {tags.data, &certificate.data}, {tags.exponent, &certificate.exponent}, {tags.remainder, &certificate.remainder}};
        for (const auto& [tag, field] : parts) {
            if (auto value = EmvCardParser::findPublicKeyCertificateTag(record, tag)) {
                *field = std::move(*value);
            }
        }
        // The parts may be spread over several records, so the walk goes on to the end.
        return true;
    });
    return certificate;
}

}  // namespace

EmvCardImpl::EmvCardImpl(smartcard::EmvSmartCard card) : card_(std::move(card)) {}

std::vector<ApplicationInfo> EmvCardImpl::applications()
{
    auto listing = detail::applications_in_directory(card_);
    // A directory that was found settles the answer even when its list is empty; the known AIDs
    // are then not tried.
    if (listing.found) {
        return std::move(listing.applications);
    }
    std::vector<ApplicationInfo> found;
    for (const auto& known : detail::known_applications()) {
        if (const auto fci = detail::try_select(card_, known.aid)) {
            auto application = EmvCardParser::parseApplicationInfo(*fci, known.label);
            // Two known AIDs can lead to equal entries, because the AID is taken from the card's
            // FCI; the first one found stays.
            if (std::find(found.begin(), found.end(), application) == found.end()) {
                found.push_back(std::move(application));
            }
        }
    }
    return found;
}

ApplicationData EmvCardImpl::applicationData()
{
    const ByteBuffer fci = detail::select_application(card_);
    const auto options = datamodel::processing_options_from_fci(fci);
    const auto locators = EmvCardParser::parseApplicationFileLocator(card_.getProcessingOptions(options.command));
    ApplicationData data;
    data.language = options.language;
    data.country = options.country;
    for_each_record(card_, locators, [&](const ByteBuffer& record) {
        EmvCardParser::parseApplicationData(record, data);
        return !is_complete(data);
    });
    return data;
}

PublicKeyCertificate EmvCardImpl::issuerPublicKeyCertificate(const ByteBuffer& aid)
{
    return read_public_key_certificate(card_, aid, issuer_certificate_tags);
}

PublicKeyCertificate EmvCardImpl::iccPublicKeyCertificate(const ByteBuffer& aid)
{
    return read_public_key_certificate(card_, aid, icc_certificate_tags);
}

void EmvCardImpl::prepareVerification()
{
    const ByteBuffer fci = detail::select_application(card_);
    // The answer is not needed, as no records are read here; the command itself starts the
    // application's processing on the card ahead of VERIFY.
    card_.getProcessingOptions(datamodel::processing_options_from_fci(fci).command);
}

void EmvCardImpl::verifyPin(const std::string& pin)
{
    prepareVerification();
    card_.verifyPin(pin);
}

void EmvCardImpl::verifyPinOnReader()
{
    prepareVerification();
    card_.verifyPinOnReader();
}

}  // namespace emv::mapping
