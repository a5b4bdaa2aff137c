#pragma once

#include "beid/smartcard/BelgiumEidSmartCardChannel.hpp"

#include "framework/card/protocol/Apdu.hpp"

#include <string>

namespace beid::smartcard {

// Longest chunk one READ BINARY may bring (Le FF): a longer one would be joined wrongly at the
// 255-byte step.
constexpr std::size_t read_binary_chunk = 255;

// The checks of the card's replies: a status word the command may not end with raises
// BeidCardException (or a PIN class) with the command, reply data and status word tags.
class BelgiumEidSmartCardReplyValidator {
public:
    using CaseTwo = framework::card::protocol::Apdu<framework::card::protocol::case2>;
    using CaseThree = framework::card::protocol::Apdu<framework::card::protocol::case3>;

    static void validateSelectFileReply(const CaseThree& command, const Reply& reply);
    // Also refuses a chunk longer than read_binary_chunk.
    static void validateReadBinaryReply(const CaseTwo& command, const Reply& reply);
    static void validateSetSecurityEnvironmentReply(const CaseThree& command, const Reply& reply);
    static void validateSignReply(const CaseThree& command, const Reply& reply);
    // The command's tag holds its five header bytes only, never the PIN block.
    static void validateVerifyPinReply(const CaseThree& command, const Reply& reply);
    // `answer` is the reader's whole answer, which holds no PIN.
    static void validateVerifyPinOnReaderReply(const framework::memory::ByteBuffer& answer, const Reply& reply);
};

// Throws the READ BINARY failure for the command and reply (also for a file that would not end).
[[noreturn]] void raise_read_binary_failed(const BelgiumEidSmartCardReplyValidator::CaseTwo& command,
                                           const Reply& reply);

// Throws `error` with the three tags of a rejected reply; `command` is the command as hex.
template <class E>
[[noreturn]] void raise_rejected(const E& error, const std::string& command, const Reply& reply);

}  // namespace beid::smartcard
