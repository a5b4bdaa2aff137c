/*
 * Answers command APDUs as an eID card would, from its own copy of the card files and a small
 * session state. process() tries, in order, the leaving countdown, the rest of a chained response,
 * the PIN pad, and then the plain commands in answer(). A signature needs a security environment
 * set and a PIN verified earlier in the same session, and its result goes out through chain_. The
 * public methods take mutex_ and the private ones expect it held; as the mutex is not recursive, a
 * private method must not call a public one.
 */
#include "support/EidCardModel.hpp"

#include <utility>

namespace orv::test {

using framework::memory::ByteBuffer;

namespace {

constexpr std::size_t header = 5;

ByteBuffer status(std::uint16_t word)
{
    return ByteBuffer{static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word & 0xFF)};
}

bool is(const ByteBuffer& command, std::uint8_t cla, std::uint8_t ins)
{
    return command.size() >= 4 && command[0] == cla && command[1] == ins;
}

// The PIN_VERIFY_STRUCTURE and VERIFY template the card's software sends to a PIN pad.
const ByteBuffer pin_verify_structure = ByteBuffer::fromHexString("1E1E8947040C0402010904000000000D000000");
const ByteBuffer pin_pad_template = ByteBuffer::fromHexString("002000010820FFFFFFFFFFFFFF");

}  // namespace

const ByteBuffer EidCardModel::default_atr = ByteBuffer::fromHexString("3B9813400AA503010101AD1311");

EidCardModel::EidCardModel()
    : atr_(default_atr), files_(EidCardFiles::get().files), pinPad_(pin_verify_structure, pin_pad_template)
{
    // Gives the pad one right entry from the start, so a test that never touches the pad still
    // gets through a PIN entry.
    pinPad_.type(default_pin);
}

void EidCardModel::setAtr(ByteBuffer atr)
{
    std::lock_guard<std::mutex> lock(mutex_);
    atr_ = std::move(atr);
}

void EidCardModel::setFile(std::uint16_t ef, ByteBuffer content)
{
    std::lock_guard<std::mutex> lock(mutex_);
    files_[{EidCardFiles::dedicatedFileOf(ef), ef}] = std::move(content);
}

void EidCardModel::zeroFillFile(std::uint16_t ef)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps the file's length and throws std::out_of_range if the card has no such file.
    auto& content = files_.at({EidCardFiles::dedicatedFileOf(ef), ef});
    content.assign(content.size(), 0x00);
}

void EidCardModel::removeFile(std::uint16_t ef)
{
    std::lock_guard<std::mutex> lock(mutex_);
    files_.erase({EidCardFiles::dedicatedFileOf(ef), ef});
}

void EidCardModel::answerShortReadsWithFewerBytes(bool fewerBytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    shortReadsWithFewerBytes_ = fewerBytes;
}

void EidCardModel::answerEndlessChunks()
{
    std::lock_guard<std::mutex> lock(mutex_);
    endlessChunks_ = true;
}

void EidCardModel::leaveAtCommand(std::size_t n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    commandsUntilLeaving_ = n;
}

void EidCardModel::setPin(std::string pin)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pin_ = std::move(pin);
}

void EidCardModel::setTries(unsigned maximum, unsigned left)
{
    std::lock_guard<std::mutex> lock(mutex_);
    maximumTries_ = maximum;
    triesLeft_ = left;
}

unsigned EidCardModel::triesLeft() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return triesLeft_;
}

void EidCardModel::typeOnPinPad(std::string digits)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pinPad_.type(std::move(digits));
}

void EidCardModel::cancelOnPinPad()
{
    std::lock_guard<std::mutex> lock(mutex_);
    pinPad_.cancel();
}

void EidCardModel::timeOutOnPinPad()
{
    std::lock_guard<std::mutex> lock(mutex_);
    pinPad_.timeOut();
}

std::size_t EidCardModel::pinPadEntries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pinPad_.entries();
}

ByteBuffer EidCardModel::atr()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return atr_;
}

void EidCardModel::forgetSession()
{
    // Only the session goes: the PIN, the tries left, the files and the chosen variants outlive a
    // reset, so a blocked card stays blocked.
    chain_.stop();
    currentDf_ = 0x3F00;
    currentEf_ = 0;
    algorithm_ = 0;
    key_ = 0;
    verified_ = false;
}

void EidCardModel::powerOn()
{
    std::lock_guard<std::mutex> lock(mutex_);
    forgetSession();
}

void EidCardModel::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    forgetSession();
}

std::optional<ByteBuffer> EidCardModel::process(const ByteBuffer& command)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Zero means no countdown. With 2 set, the next command brings it to 1 and is answered, the
    // one after brings it to 0 and gets no answer; later commands are answered again. Commands
    // that fetch chained data count too.
    if (commandsUntilLeaving_ != 0 && --commandsUntilLeaving_ == 0) {
        return std::nullopt;
    }
    // Must come before stop(), which would drop the data that this command asks for.
    if (chain_.continues(command)) {
        return chain_.next(command);
    }
    chain_.stop();
    // The pad hands back the VERIFY with the digits filled in, and the card checks it like one
    // sent directly. The callback runs with the mutex held, so it calls the private verify().
    if (auto pinPadAnswer = pinPad_.process(command, [this](const ByteBuffer& filled) { return verify(filled); })) {
        return pinPadAnswer;
    }
    return answer(command);
}

ByteBuffer EidCardModel::answer(const ByteBuffer& command)
{
    if (is(command, 0x00, 0xA4)) {
        return select(command);
    }
    if (is(command, 0x00, 0xB0)) {
        return readBinary(command);
    }
    if (is(command, 0x00, 0x22)) {
        return setSecurityEnvironment(command);
    }
    if (is(command, 0x00, 0x20)) {
        return verify(command);
    }
    if (is(command, 0x00, 0x2A)) {
        return sign(command);
    }
    return status(0x6D00);
}

ByteBuffer EidCardModel::select(const ByteBuffer& command)
{
    if (command.size() != 7 || command[2] != 0x02 || command[3] != 0x0C || command[4] != 2) {
        return status(0x6A86);
    }
    const std::uint16_t id = static_cast<std::uint16_t>(command[5] << 8 | command[6]);
    if (id == 0x3F00) {
        currentDf_ = id;
        currentEf_ = 0;
        return status(0x9000);
    }
    if (id == 0xDF00 || id == 0xDF01) {
        // A DF is reachable only from 3F00: going from DF01 to DF00 takes a SELECT of 3F00 in
        // between.
        if (currentDf_ != 0x3F00) {
            return status(0x6A82);
        }
        currentDf_ = id;
        currentEf_ = 0;
        return status(0x9000);
    }
    // An EF is looked for in the current DF alone, so 4031 is not found under DF00. A failed
    // SELECT leaves the earlier selection in place.
    if (files_.count({currentDf_, id}) == 0) {
        return status(0x6A82);
    }
    currentEf_ = id;
    return status(0x9000);
}

ByteBuffer EidCardModel::readBinary(const ByteBuffer& command)
{
    if (command.size() != header) {
        return status(0x6700);
    }
    const std::size_t le = command[4] == 0 ? 256 : command[4];
    // Comes before the look at the selection, so these chunks are given even with no file
    // selected.
    if (endlessChunks_) {
        return ByteBuffer().append(le, 0xEE).append(status(0x9000));
    }
    const auto file = files_.find({currentDf_, currentEf_});
    // The file is looked up again at each read, so one removed or replaced by a test after its
    // SELECT is noticed here.
    if (currentEf_ == 0 || file == files_.end()) {
        return status(0x6986);
    }
    const ByteBuffer& content = file->second;
    // The offset has 15 bits, seven from P1 and eight from P2: 01 02 is 258.
    const std::size_t offset = static_cast<std::size_t>((command[2] & 0x7F) << 8 | command[3]);
    if (offset >= content.size()) {
        return status(0x6B00);
    }
    const std::size_t left = content.size() - offset;
    // Here left is between 1 and 255, so it fits the status byte. In a file of 300 bytes, reading
    // at 256 with Le 00 leaves 44 and gives 6C 2C.
    if (le > left && !shortReadsWithFewerBytes_) {
        return ByteBuffer{0x6C, static_cast<std::uint8_t>(left)};
    }
    return content.substr(offset, le).append(status(0x9000));
}

ByteBuffer EidCardModel::setSecurityEnvironment(const ByteBuffer& command)
{
    if (command.size() != 10 || command[2] != 0x41 || command[3] != 0xB6 || command[4] != 5 || command[5] != 0x04 ||
        command[6] != 0x80 || command[8] != 0x84) {
        return status(0x6A80);
    }
    const std::uint8_t algorithm = command[7];
    const std::uint8_t key = command[9];
    // Nothing is stored until both values are accepted, so a refused command leaves the earlier
    // key and algorithm in force.
    if (key != 0x82 && key != 0x83) {
        return status(0x6A88);
    }
    if (algorithm != 0x01 && algorithm != 0x02 && algorithm != 0x04) {
        return status(0x9484);
    }
    algorithm_ = algorithm;
    key_ = key;
    return status(0x9000);
}

ByteBuffer EidCardModel::verify(const ByteBuffer& command)
{
    // A malformed command is refused before the counter is touched and costs no try.
    if (command.size() != header + 8 || command[2] != 0x00 || command[3] != 0x01 || command[4] != 8) {
        return status(0x6700);
    }
    if (triesLeft_ == 0) {
        return status(0x6983);
    }
    // The whole block is compared, so the length digit and the F padding must be right as well as
    // the digits.
    if (command.substr(header) == format2PinBlock(pin_)) {
        triesLeft_ = maximumTries_;
        verified_ = true;
        return status(0x9000);
    }
    --triesLeft_;
    verified_ = false;
    // From three tries, wrong PINs give 63C2, 63C1 and 63C0; after that the check above answers
    // 6983, even to the right PIN.
    return status(static_cast<std::uint16_t>(0x63C0 | (triesLeft_ & 0x0F)));
}

ByteBuffer EidCardModel::sign(const ByteBuffer& command)
{
    if (command.size() < header || command[2] != 0x9E || command[3] != 0x9A || command[4] != command.size() - header) {
        return status(0x6700);
    }
    if (key_ == 0 || !verified_) {
        return status(0x6982);
    }
    // The PIN allows one signature.
    verified_ = false;
    const Bytes data(command.begin() + header, command.end());
    // Algorithm 01 has no digest name, so its data is signed at whatever length it comes; 02 takes
    // 20 bytes and 04 takes 16.
    const char* digest = algorithm_ == 0x02 ? "SHA1" : algorithm_ == 0x04 ? "MD5" : nullptr;
    const std::size_t digestLength = algorithm_ == 0x02 ? 20 : 16;
    // The verified PIN is already spent at this point, so data of the wrong length also means a
    // new VERIFY.
    if (digest != nullptr && data.size() != digestLength) {
        return status(0x6A80);
    }
    // The keys come from the shared card, not from files_: replacing a certificate with setFile()
    // does not change the key that signs.
    const EidCardFiles& card = EidCardFiles::get();
    EVP_PKEY* key = key_ == 0x82 ? card.authenticationKey.get() : card.nonRepudiationKey.get();
    const Bytes signature = rsaPkcs1Sign(key, data, digest);
    // An RSA-2048 signature is 256 bytes; process() passes the commands that fetch it to chain_.
    return chain_.start(ByteBuffer(signature.begin(), signature.end()));
}

}  // namespace orv::test
