#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace orv::test {

// The PIN pad of a pseudo-APDU reader, played by the card model that plugs it in: it answers
// the feature request (FF C2 01 00 00) with VERIFY_PIN_DIRECT and the VERIFY_PIN_DIRECT
// pseudo-APDU (FF C2 01 06 Lc, the 19 PIN_VERIFY_STRUCTURE bytes and the VERIFY template).
// Structure and template must be the ones the card expects (else 6A80); then it does what
// the test set: fills the typed PIN into the template as the structure says and lets the
// card answer that VERIFY, or answers cancel (6401) or time-out (6400). Not thread-safe: the
// card model guards it.
class PseudoApduPinPad {
public:
    enum class Entry { typed, cancelled, timedOut };

    PseudoApduPinPad(framework::memory::ByteBuffer expectedStructure, framework::memory::ByteBuffer expectedTemplate);

    // What the next PIN entries do.
    void type(std::string digits);
    void cancel() { entry_ = Entry::cancelled; }
    void timeOut() { entry_ = Entry::timedOut; }

    using Verify = std::function<framework::memory::ByteBuffer(const framework::memory::ByteBuffer& command)>;
    // The answer to a pseudo-APDU; none for any other command.
    std::optional<framework::memory::ByteBuffer> process(const framework::memory::ByteBuffer& command,
                                                         const Verify& verify);

    std::size_t entries() const { return entries_; }

private:
    framework::memory::ByteBuffer filledCommand() const;

    framework::memory::ByteBuffer expectedStructure_;
    framework::memory::ByteBuffer expectedTemplate_;
    Entry entry_ = Entry::typed;
    std::string digits_;
    std::size_t entries_ = 0;
};

}  // namespace orv::test
