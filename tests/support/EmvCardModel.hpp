#pragma once

#include "framework/memory/ByteBuffer.hpp"
#include "support/CardModel.hpp"
#include "support/PseudoApduPinPad.hpp"
#include "support/ResponseChain.hpp"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

// One tag-length-value object, built without the library's own reader (lengths in the shortest
// BER form); a tag above FF is written as two bytes.
framework::memory::ByteBuffer tlv(std::uint16_t tag, const framework::memory::ByteBuffer& value);
framework::memory::ByteBuffer tlv(std::uint16_t tag, const std::string& text);

// An application of the card and where its payment system directory lists it.
struct EmvApplication {
    framework::memory::ByteBuffer aid;
    std::string label;
    std::uint8_t priority;
    // Directory record that lists it (1 or 2); 0 leaves it out of the directory.
    std::uint8_t directoryRecord;
};

// Answers the card sends that break EMV's rules or bounds.
enum class EmvHostility {
    none,
    directorySfiZero,    // the PSE's 88 is 0
    directorySfi31,      // 31, reserved
    directorySfi40,      // 40, which does not fit P2
    fileLocatorSfi31,    // an AFL entry for SFI 31
    fileLocatorRecordZero,  // an AFL entry from record 0
    hugeFileLocator,     // an AFL of 510 records
    fiveByteLength,      // the first record's 70 with five length bytes
    fillerAfterRecord,   // zero bytes after the first record's 70
    endlessMoreData,     // GET PROCESSING OPTIONS answered 61xx for ever
    leavesOnReadRecord,  // the card leaves the reader at the first READ RECORD
};

// A payment card: a payment system environment (PSE on contact, PPSE on contactless cards)
// whose directory lists the applications in two records, FCIs with 5F2D, BF0C/5F55 and a PDOL
// (9F1A 02, 9F35 01), GET PROCESSING OPTIONS in format 1 or 2 over an AFL of two files, records
// with the cardholder data and the certificates, plaintext VERIFY with a try counter.
// On a pseudo-APDU reader it plays the reader's PIN pad too (4 to 8 digits into the EMV
// VERIFY template). Record 1 of SFI 1 holds 5A, 5F20 and 5F24; record 2 5F25, 5F28, 90 and 9F32; record 1 of
// SFI 2 92, 9F46 and 9F47; record 2 9F48 and a second, different 5A, so reading past the first
// complete data would show.
class EmvCardModel : public CardModel {
public:
    struct Profile {
        bool contactless = false;
        bool hasDirectory = true;
        std::vector<EmvApplication> applications;
        // Format 1 (80: AIP and AFL) instead of format 2 (77 with 82 and 94).
        bool formatOne = false;
        std::string pan = "5413330089010434";
        std::string otherPan = "4111111111111111";
        std::string name = "  DOE/JOHN   ";
        std::string pin = "1234";
        // An issuer certificate in record 1 too, which the one in record 2 replaces.
        framework::memory::ByteBuffer earlierIssuerCertificate;
        framework::memory::ByteBuffer issuerCertificate;
        framework::memory::ByteBuffer issuerExponent;
        framework::memory::ByteBuffer issuerRemainder;
        framework::memory::ByteBuffer iccCertificate;
        framework::memory::ByteBuffer iccExponent;
        framework::memory::ByteBuffer iccRemainder;
    };

    static constexpr int max_pin_tries = 3;

    // Two applications of different priorities in directory record 1, a third of the lower
    // priority in record 2: Maestro (1), Mastercard (2), Bancontact (1).
    static std::vector<EmvApplication> standardApplications();

    explicit EmvCardModel(Profile profile);

    // Data answers come as 61xx and GET RESPONSE.
    void setChainedAnswers(bool on);
    // Answers to a command whose Le does not match come as 6Cxx.
    void setWrongLengthAnswers(bool on);
    void setHostility(EmvHostility hostility);
    int triesLeft() const;

    // What the next PIN-pad entries do: the digits typed, a cancel or a time-out.
    void typeOnPinPad(std::string digits);
    void cancelOnPinPad();
    void timeOutOnPinPad();
    std::size_t pinPadEntries() const;

    framework::memory::ByteBuffer atr() override;
    void reset() override;
    std::optional<framework::memory::ByteBuffer> process(const framework::memory::ByteBuffer& command) override;

private:
    framework::memory::ByteBuffer answer(const framework::memory::ByteBuffer& command);
    framework::memory::ByteBuffer select(const framework::memory::ByteBuffer& name);
    framework::memory::ByteBuffer processingOptions(const framework::memory::ByteBuffer& data);
    framework::memory::ByteBuffer readRecord(std::uint8_t record, std::uint8_t sfi, std::optional<std::size_t> le);
    framework::memory::ByteBuffer verify(const framework::memory::ByteBuffer& block);
    framework::memory::ByteBuffer directoryFci() const;
    framework::memory::ByteBuffer applicationFci(const EmvApplication& application) const;
    std::optional<framework::memory::ByteBuffer> applicationRecord(std::uint8_t sfi, std::uint8_t record) const;
    std::optional<framework::memory::ByteBuffer> directoryRecord(std::uint8_t record) const;
    // Serves `data` with 9000, chained where the model is set so, or as 6Cxx for a command that
    // may be repeated with the right Le (SELECT, READ RECORD, GET DATA).
    framework::memory::ByteBuffer respond(const framework::memory::ByteBuffer& data, std::optional<std::size_t> le,
                                          bool lengthMayBeWrong);

    enum class Selected { nothing, directory, application };

    mutable std::mutex mutex_;
    const Profile profile_;
    bool chained_ = false;
    bool wrongLength_ = false;
    EmvHostility hostility_ = EmvHostility::none;
    Selected selected_ = Selected::nothing;
    int triesLeft_ = max_pin_tries;
    ResponseChain chain_;
    bool endless_ = false;
    PseudoApduPinPad pinPad_;
};

// The SFI of the model's directory and the PDOL of its applications.
constexpr std::uint8_t emv_directory_sfi = 1;
framework::memory::ByteBuffer emv_model_pdol();

}  // namespace orv::test
