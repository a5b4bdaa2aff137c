#pragma once

#include "support/CardModel.hpp"
#include "support/EidCardFiles.hpp"
#include "support/PseudoApduPinPad.hpp"
#include "support/ResponseChain.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace orv::test {

// A Belgian eID card as it answers: SELECT only of what is reachable from the current DF
// (else 6A82), READ BINARY (6B00 from the end on, Le 00 for 256), MSE SET, VERIFY with a try
// counter, PSO with real RSA PKCS#1 v1.5 through 61xx, and the PIN pad of a pseudo-APDU
// reader. Its files are the program's EidCardFiles until a test changes them; every setter
// may be called while the card is in a reader.
class EidCardModel : public CardModel {
public:
    static constexpr const char* default_pin = "1234";
    static const framework::memory::ByteBuffer default_atr;

    EidCardModel();

    // Variants of the card.
    void setAtr(framework::memory::ByteBuffer atr);
    void setFile(std::uint16_t ef, framework::memory::ByteBuffer content);
    void zeroFillFile(std::uint16_t ef);
    void removeFile(std::uint16_t ef);
    // A read past the end of a file answered 6Cxx (the default) or with the bytes that are left.
    void answerShortReadsWithFewerBytes(bool fewerBytes);
    // Every READ BINARY answered with a full chunk, whatever the offset.
    void answerEndlessChunks();
    // The card leaves the reader instead of answering its n-th command from now (1 the next).
    void leaveAtCommand(std::size_t n);
    void setPin(std::string pin);
    // Tries a wrong PIN may use up, and tries left now.
    void setTries(unsigned maximum, unsigned left);
    unsigned triesLeft() const;
    // The PIN pad's next entries: typed digits, cancel or time-out.
    void typeOnPinPad(std::string digits);
    void cancelOnPinPad();
    void timeOutOnPinPad();
    std::size_t pinPadEntries() const;

    framework::memory::ByteBuffer atr() override;
    void powerOn() override;
    void reset() override;
    std::optional<framework::memory::ByteBuffer> process(const framework::memory::ByteBuffer& command) override;

private:
    framework::memory::ByteBuffer answer(const framework::memory::ByteBuffer& command);
    framework::memory::ByteBuffer select(const framework::memory::ByteBuffer& command);
    framework::memory::ByteBuffer readBinary(const framework::memory::ByteBuffer& command);
    framework::memory::ByteBuffer setSecurityEnvironment(const framework::memory::ByteBuffer& command);
    framework::memory::ByteBuffer verify(const framework::memory::ByteBuffer& command);
    framework::memory::ByteBuffer sign(const framework::memory::ByteBuffer& command);
    void forgetSession();

    mutable std::mutex mutex_;
    framework::memory::ByteBuffer atr_;
    std::map<EidCardFiles::FileId, framework::memory::ByteBuffer> files_;
    bool shortReadsWithFewerBytes_ = false;
    bool endlessChunks_ = false;
    std::size_t commandsUntilLeaving_ = 0;
    std::string pin_ = default_pin;
    unsigned maximumTries_ = 3;
    unsigned triesLeft_ = 3;
    PseudoApduPinPad pinPad_;
    ResponseChain chain_;
    // The session: selection, security environment and a verified PIN.
    std::uint16_t currentDf_ = 0x3F00;
    std::uint16_t currentEf_ = 0;
    std::uint8_t algorithm_ = 0;
    std::uint8_t key_ = 0;
    bool verified_ = false;
};

}  // namespace orv::test
