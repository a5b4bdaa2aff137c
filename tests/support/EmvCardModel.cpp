/*
 * Plays an EMV payment card from a profile: directory, applications, records, processing options
 * and offline PIN. process() gives a command first to the PIN pad and then to answer(), which
 * settles pending response data before it dispatches on the instruction byte. What can be read
 * depends on selected_, which a SELECT sets and a reset clears. Most data leaves through
 * respond(), where a test can switch on wrong-length and chained answers, while hostility_ swaps
 * single answers for malformed or endless ones. Calls that touch changing state hold mutex_, and
 * the private methods rely on that.
 */
#include "support/EmvCardModel.hpp"

#include <algorithm>
#include <utility>

namespace orv::test {
namespace {

using framework::memory::ByteBuffer;

const ByteBuffer contact_atr = ByteBuffer::fromHexString("3B6800000073C84012009000");
// The form PC/SC readers give contactless cards (3B 8x 80 01).
const ByteBuffer contactless_atr = ByteBuffer::fromHexString("3B8E800180318066B1840C016E0183009000");
const ByteBuffer pse_name = ByteBuffer::fromHexString("315041592E5359532E4444463031");
const ByteBuffer ppse_name = ByteBuffer::fromHexString("325041592E5359532E4444463031");

ByteBuffer status(std::uint16_t word)
{
    return ByteBuffer{static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word & 0xFF)};
}

ByteBuffer with_status(ByteBuffer data, std::uint16_t word)
{
    return data.append(status(word));
}

ByteBuffer concat(std::initializer_list<ByteBuffer> parts)
{
    ByteBuffer out;
    for (const auto& part : parts) {
        out.append(part);
    }
    return out;
}

ByteBuffer pan_value(const std::string& pan)
{
    // Two digits make a byte, so an odd count gets one F at the end: 12345 becomes 12 34 5F.
    return ByteBuffer::fromHexString(pan.size() % 2 == 0 ? pan : pan + "F");
}

bool starts_with(const ByteBuffer& bytes, const ByteBuffer& prefix)
{
    // The size must be checked first, as std::equal reads as many bytes as the prefix has. An
    // empty prefix matches everything, which select() has to rule out itself.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The PIN_VERIFY_STRUCTURE and VERIFY template a PIN pad takes for an EMV card: 30-second
// time-outs, BCD digits from the block's second byte, their count in its low half, 4 to 8.
const ByteBuffer pin_verify_structure = ByteBuffer::fromHexString("1E1E894704080402010904000000000D000000");
const ByteBuffer pin_pad_template = ByteBuffer::fromHexString("002000800820FFFFFFFFFFFFFF");

// The length of the data the PDOL asks for (9F1A 02, 9F35 01).
constexpr std::size_t pdol_data_length = 3;

}  // namespace

ByteBuffer tlv(std::uint16_t tag, const ByteBuffer& value)
{
    ByteBuffer out;
    // Tags above FF take two bytes, high byte first: 0x5F2D is written 5F 2D.
    if (tag > 0xFF) {
        out.append(static_cast<std::uint8_t>(tag >> 8));
    }
    out.append(static_cast<std::uint8_t>(tag & 0xFF));
    // Lengths up to 127 take one byte, up to 255 an 81 before it, and beyond that an 82 and two
    // bytes: 200 is 81 C8 and 300 is 82 01 2C. Two bytes reach to 65535, the longest value this
    // can encode.
    if (value.size() < 0x80) {
        out.append(static_cast<std::uint8_t>(value.size()));
    } else if (value.size() < 0x100) {
        out.append(0x81).append(static_cast<std::uint8_t>(value.size()));
    } else {
        out.append(0x82).append(static_cast<std::uint8_t>(value.size() >> 8)).append(static_cast<std::uint8_t>(value.size() & 0xFF));
    }
    return out.append(value);
}

ByteBuffer tlv(std::uint16_t tag, const std::string& text)
{
    return tlv(tag, ByteBuffer(text.begin(), text.end()));
}

ByteBuffer emv_model_pdol()
{
    // Asks for two bytes of 9F1A and one of 9F35. Their sum must stay equal to pdol_data_length,
    // which processingOptions() checks the terminal's data against.
    return ByteBuffer::fromHexString("9F1A029F3501");
}

std::vector<EmvApplication> EmvCardModel::standardApplications()
{
    return {
        {ByteBuffer::fromHexString("A0000000041010"), "MASTERCARD", 2, 1},
        {ByteBuffer::fromHexString("A0000000043060"), "MAESTRO", 1, 1},
        {ByteBuffer::fromHexString("D056000666111010"), "BANCONTACT", 1, 2},
    };
}

EmvCardModel::EmvCardModel(Profile profile)
    : profile_(std::move(profile)), pinPad_(pin_verify_structure, pin_pad_template)
{
    // Reads the PIN from the member, because the parameter has been moved from by now.
    pinPad_.type(profile_.pin);
}

void EmvCardModel::typeOnPinPad(std::string digits)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pinPad_.type(std::move(digits));
}

void EmvCardModel::cancelOnPinPad()
{
    std::lock_guard<std::mutex> lock(mutex_);
    pinPad_.cancel();
}

void EmvCardModel::timeOutOnPinPad()
{
    std::lock_guard<std::mutex> lock(mutex_);
    pinPad_.timeOut();
}

std::size_t EmvCardModel::pinPadEntries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pinPad_.entries();
}

void EmvCardModel::setChainedAnswers(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    chained_ = on;
}

void EmvCardModel::setWrongLengthAnswers(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    wrongLength_ = on;
}

void EmvCardModel::setHostility(EmvHostility hostility)
{
    std::lock_guard<std::mutex> lock(mutex_);
    hostility_ = hostility;
}

int EmvCardModel::triesLeft() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return triesLeft_;
}

ByteBuffer EmvCardModel::atr()
{
    // Needs no lock: the methods here leave profile_ as the constructor set it.
    return profile_.contactless ? contactless_atr : contact_atr;
}

void EmvCardModel::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The tries left, the hostility and the answer switches are not part of the session and
    // survive a reset.
    selected_ = Selected::nothing;
    chain_.stop();
    endless_ = false;
}

std::optional<ByteBuffer> EmvCardModel::process(const ByteBuffer& command)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Comes before all else, so the card is gone at its first READ RECORD, whatever is selected.
    if (hostility_ == EmvHostility::leavesOnReadRecord && command.size() > 1 && command[1] == 0xB2) {
        return std::nullopt;
    }
    // The filled VERIFY goes through the whole of answer(), so it meets the same checks as one
    // sent directly and also ends a pending chain.
    if (auto pinPadAnswer = pinPad_.process(command, [this](const ByteBuffer& filled) { return answer(filled); })) {
        return pinPadAnswer;
    }
    return answer(command);
}

ByteBuffer EmvCardModel::answer(const ByteBuffer& command)
{
    if (command.size() < 4) {
        return status(0x6700);
    }
    const std::uint8_t ins = command[1];
    // In a command of exactly five bytes the fifth is Le, not Lc, so there is no data.
    const std::size_t lc = command.size() > 5 ? command[4] : 0;
    const ByteBuffer data = command.size() > 5 ? command.substr(5, lc) : ByteBuffer();
    // Le of a case-2 command (5 bytes) or a case-4 command (Lc, data and one more byte).
    std::optional<std::size_t> le;
    // Le stays unset when the command ends with its data. A SELECT with 7 bytes of data and a
    // final 00 has 13 bytes, 6 + 7, and gives Le 0; that 0 is not turned into 256.
    if (command.size() == 5) {
        le = command[4];
    } else if (command.size() == 6 + lc) {
        le = command.back();
    }
    // Each GET RESPONSE gets 16 bytes and the promise of 16 more, so a reader that follows the
    // status never reaches an end. Any other instruction leaves this state below.
    if (endless_ && ins == 0xC0) {
        return with_status(ByteBuffer().append(16, 0xEE), 0x6110);
    }
    // Has to be asked before stop() below, which throws the remaining data away.
    if (chain_.continues(command)) {
        return chain_.next(command);
    }
    chain_.stop();
    endless_ = false;
    // Fewer data bytes than Lc announces. Pending response data has been dropped by now, even
    // though the command is refused.
    if (command.size() > 5 && command.size() < 5 + lc) {
        return status(0x6700);
    }
    // Only the instruction byte is matched; the class byte is not looked at.
    switch (ins) {
    case 0xA4: {
        const ByteBuffer fci = select(data);
        // select() reports an unknown name by an empty answer, since a real FCI has at least its
        // own tag.
        return fci.empty() ? status(0x6A82) : respond(fci, le, true);
    }
    case 0xA8:
        return processingOptions(data);
    case 0xB2:
        // The upper five bits of P2 are the SFI: 0C gives 1 and 14 gives 2.
        return readRecord(command[2], static_cast<std::uint8_t>(command[3] >> 3), le);
    case 0x20:
        return verify(data);
    case 0xCA:
        if (command[2] == 0x9F && command[3] == 0x17) {
            return respond(ByteBuffer{0x9F, 0x17, 0x01, static_cast<std::uint8_t>(triesLeft_)}, le, true);
        }
        return status(0x6A88);
    default:
        return status(0x6D00);
    }
}

ByteBuffer EmvCardModel::select(const ByteBuffer& name)
{
    // Each interface knows only its own directory name; the other one is tried as an application
    // name below.
    if (name == (profile_.contactless ? ppse_name : pse_name)) {
        if (!profile_.hasDirectory) {
            return {};
        }
        selected_ = Selected::directory;
        return directoryFci();
    }
    // A partial AID selects the first application whose AID begins with it.
    for (const auto& application : profile_.applications) {
        // The order in the profile decides between several matches: with the standard
        // applications, A000000004 selects A0000000041010. An unknown name leaves the earlier
        // selection as it was.
        if (!name.empty() && starts_with(application.aid, name)) {
            // Which application it was is not kept, because they all share the profile's records.
            selected_ = Selected::application;
            return applicationFci(application);
        }
    }
    return {};
}

ByteBuffer EmvCardModel::directoryFci() const
{
    const ByteBuffer& name = profile_.contactless ? ppse_name : pse_name;
    // A contactless directory lists all the applications right in this answer, while the contact
    // one names only an SFI whose records hold them.
    if (profile_.contactless) {
        ByteBuffer entries;
        for (const auto& application : profile_.applications) {
            entries.append(tlv(0x61, concat({tlv(0x4F, application.aid), tlv(0x50, application.label),
                                             tlv(0x87, ByteBuffer{application.priority})})));
        }
        return tlv(0x6F, concat({tlv(0x84, name), tlv(0xA5, tlv(0xBF0C, entries))}));
    }
    std::uint8_t sfi = emv_directory_sfi;
    // These values are only announced: readRecord() goes on serving the directory under
    // emv_directory_sfi alone.
    switch (hostility_) {
    case EmvHostility::directorySfiZero:
        sfi = 0;
        break;
    case EmvHostility::directorySfi31:
        sfi = 31;
        break;
    case EmvHostility::directorySfi40:
        sfi = 40;
        break;
    default:
        break;
    }
    return tlv(0x6F, concat({tlv(0x84, name), tlv(0xA5, concat({tlv(0x88, ByteBuffer{sfi}), tlv(0x5F2D, "en")}))}));
}

ByteBuffer EmvCardModel::applicationFci(const EmvApplication& application) const
{
    const ByteBuffer proprietary = concat({tlv(0x50, application.label), tlv(0x87, ByteBuffer{application.priority}),
                                           tlv(0x5F2D, "nlfr"), tlv(0x9F38, emv_model_pdol()),
                                           tlv(0xBF0C, tlv(0x5F55, "BE"))});
    return tlv(0x6F, concat({tlv(0x84, application.aid), tlv(0xA5, proprietary)}));
}

ByteBuffer EmvCardModel::processingOptions(const ByteBuffer& data)
{
    if (selected_ != Selected::application) {
        return status(0x6985);
    }
    // Expects 83 03 and three bytes of values, five in all.
    if (data.size() != 2 + pdol_data_length || data[0] != 0x83 || data[1] != pdol_data_length) {
        return status(0x6700);
    }
    // Sends a status without data; the bytes come from the GET RESPONSE branch in answer().
    if (hostility_ == EmvHostility::endlessMoreData) {
        endless_ = true;
        return more_data_status(16);
    }
    // Entries of four bytes: SFI in the upper five bits, first record, last record, and the count
    // of records for offline authentication. 08 01 02 00 and 10 01 02 00 mean records 1 to 2 of
    // SFI 1 and of SFI 2, the four that applicationRecord() has.
    ByteBuffer locator = ByteBuffer::fromHexString("0801020010010200");
    // The second entry's F8 is SFI 31. The variants below start at record 0, or list 255 records
    // in each of two files, 510 in all.
    if (hostility_ == EmvHostility::fileLocatorSfi31) {
        locator = ByteBuffer::fromHexString("08010100F8010100");
    } else if (hostility_ == EmvHostility::fileLocatorRecordZero) {
        locator = ByteBuffer::fromHexString("08000200");
    } else if (hostility_ == EmvHostility::hugeFileLocator) {
        locator = ByteBuffer::fromHexString("0801FF001001FF00");
    }
    const ByteBuffer aip{0x19, 0x80};
    // Format one strings the two values together without tags of their own, so the reader must
    // split them by position: two bytes of AIP, then the locator.
    const ByteBuffer answer = profile_.formatOne ? tlv(0x80, concat({aip, locator}))
                                                 : tlv(0x77, concat({tlv(0x82, aip), tlv(0x94, locator)}));
    return respond(answer, std::nullopt, false);
}

std::optional<ByteBuffer> EmvCardModel::directoryRecord(std::uint8_t record) const
{
    ByteBuffer entries;
    for (const auto& application : profile_.applications) {
        // Several applications may share a record, each with its own 61 template.
        if (application.directoryRecord == record) {
            entries.append(tlv(0x61, concat({tlv(0x4F, application.aid), tlv(0x50, application.label),
                                             tlv(0x87, ByteBuffer{application.priority})})));
        }
    }
    // A number without applications counts as a missing record, and readRecord() answers 6A83,
    // which tells a reader that the list has ended.
    if (entries.empty()) {
        return std::nullopt;
    }
    return tlv(0x70, entries);
}

std::optional<ByteBuffer> EmvCardModel::applicationRecord(std::uint8_t sfi, std::uint8_t record) const
{
    const auto text = [](const char* hex) { return ByteBuffer::fromHexString(hex); };
    if (sfi == 1 && record == 1) {
        ByteBuffer content =
            concat({tlv(0x5A, pan_value(profile_.pan)), tlv(0x5F20, profile_.name), tlv(0x5F24, text("301231"))});
        // Adds a tag 90 ahead of the one in record 2, so a reader going through the records meets
        // two issuer certificates.
        if (!profile_.earlierIssuerCertificate.empty()) {
            content.append(tlv(0x90, profile_.earlierIssuerCertificate));
        }
        if (hostility_ == EmvHostility::fiveByteLength) {
            // 85 announces five length bytes, of which only the last is filled: 40 bytes of
            // content give 70 85 00 00 00 00 28. One byte holds the size, so the content must stay
            // under 256 bytes here.
            ByteBuffer out = text("70850000000000");
            out.back() = static_cast<std::uint8_t>(content.size());
            return out.append(content);
        }
        ByteBuffer out = tlv(0x70, content);
        // The two zeros lie outside the length of the 70 template.
        if (hostility_ == EmvHostility::fillerAfterRecord) {
            out.append(2, 0x00);
        }
        return out;
    }
    if (sfi == 1 && record == 2) {
        return tlv(0x70, concat({tlv(0x5F25, text("240101")), tlv(0x5F28, text("0056")),
                                 tlv(0x90, profile_.issuerCertificate), tlv(0x9F32, profile_.issuerExponent)}));
    }
    if (sfi == 2 && record == 1) {
        return tlv(0x70, concat({tlv(0x92, profile_.issuerRemainder), tlv(0x9F46, profile_.iccCertificate),
                                 tlv(0x9F47, profile_.iccExponent)}));
    }
    if (sfi == 2 && record == 2) {
        // Repeats tag 5A from the first record, with a number that the profile may set
        // differently.
        return tlv(0x70, concat({tlv(0x9F48, profile_.iccRemainder), tlv(0x5A, pan_value(profile_.otherPan))}));
    }
    return std::nullopt;
}

ByteBuffer EmvCardModel::readRecord(std::uint8_t record, std::uint8_t sfi, std::optional<std::size_t> le)
{
    std::optional<ByteBuffer> data;
    // Directory records are readable only while the directory is selected and application records
    // only while an application is; otherwise the answer is that the record does not exist.
    if (selected_ == Selected::directory && sfi == emv_directory_sfi) {
        data = directoryRecord(record);
    } else if (selected_ == Selected::application) {
        data = applicationRecord(sfi, record);
    }
    if (!data) {
        return status(0x6A83);
    }
    return respond(*data, le, true);
}

ByteBuffer EmvCardModel::verify(const ByteBuffer& block)
{
    if (selected_ != Selected::application) {
        return status(0x6985);
    }
    // The format is checked before the counter, so a malformed block costs no try.
    if (block.size() != 8 || (block[0] & 0xF0) != 0x20) {
        return status(0x6A80);
    }
    if (triesLeft_ == 0) {
        return status(0x6983);
    }
    const std::size_t digits = block[0] & 0x0F;
    // Six bytes give twelve hex digits, the longest PIN taken; 24 12 34 FF FF FF FF FF yields
    // 1234. The padding is not compared.
    std::string pin = block.substr(1, 6).toHexString().substr(0, std::min<std::size_t>(digits, 12));
    if (pin == profile_.pin) {
        triesLeft_ = max_pin_tries;
        return status(0x9000);
    }
    --triesLeft_;
    // The counter shares a byte with C0, so max_pin_tries must not exceed 15.
    return status(static_cast<std::uint16_t>(0x63C0 | triesLeft_));
}

ByteBuffer EmvCardModel::respond(const ByteBuffer& data, std::optional<std::size_t> le, bool lengthMayBeWrong)
{
    // The right length has to fit one byte, hence the limit. A record of 60 bytes read with Le 00,
    // or with no Le, gets 6C 3C, and the same command with Le 3C then passes.
    if (wrongLength_ && lengthMayBeWrong && data.size() < 256 && le != data.size()) {
        return ByteBuffer{0x6C, static_cast<std::uint8_t>(data.size())};
    }
    // Reached only once the length is accepted, so with both switches on a reader first corrects
    // Le and then collects the chain.
    if (chained_ && !data.empty()) {
        return chain_.start(data);
    }
    return with_status(data, 0x9000);
}

}  // namespace orv::test
