/*
 * Decides from the status word whether a card command succeeded and turns refusals into
 * exceptions. Most commands go through check, which accepts 9000 and otherwise looks up a message
 * in the command's refusal table. Reading and PIN verification have rules of their own, since some
 * other status words are normal answers there. Every rejection ends in raise_rejected, which
 * attaches the command text, the reply data and the status word to the exception.
 */
#include "beid/smartcard/BelgiumEidSmartCardReplyValidator.hpp"

#include "beid/BeidPinException.hpp"
#include "framework/card/CardException.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace beid::smartcard {

using framework::memory::ByteBuffer;

// Templated on the exception type so that the attached details do not cost the caller the concrete
// type, such as a timeout or a cancellation.
template <class E>
void raise_rejected(const E& error, const std::string& command, const Reply& reply)
{
    FRAMEWORK_THROW(error << framework::tag<framework::card::card_apdu_tx_>(command)
                          << framework::tag<framework::card::card_apdu_rx_>(reply.first.toHexString())
                          << framework::tag<framework::card::card_apdu_sw_>(static_cast<unsigned>(reply.second)));
}

// The template's body is visible only in this source file, so this explicit instantiation is what
// lets other sources link against the BeidCardException form.
template void raise_rejected(const BeidCardException&, const std::string&, const Reply&);

namespace {

// A status word the command may end with, and the message when it does.
struct Refusal {
    std::uint16_t statusWord;
    const char* message;
};

template <class Command>
std::string hex(const Command& command)
{
    return ByteBuffer(command.data(), command.size()).toHexString();
}

// Accepts 9000; raises the message of a listed refusal, else `otherwise`.
template <class Command, std::size_t N>
void check(const Command& command, const Reply& reply, const std::array<Refusal, N>& refusals, const char* otherwise)
{
    if (reply.second == 0x9000) {
        return;
    }
    // No break is needed after a match, because raise_rejected throws. For a signature, 6982 gives
    // the security conditions message, while an unlisted 6A80 falls through to the general one.
    for (const auto& refusal : refusals) {
        if (refusal.statusWord == reply.second) {
            raise_rejected(BeidCardException(refusal.message), hex(command), reply);
        }
    }
    raise_rejected(BeidCardException(otherwise), hex(command), reply);
}

// An empty table is valid: the loop in check runs zero times and any status but 9000 gets the
// general message.
constexpr std::array<Refusal, 0> no_refusals{};

constexpr std::array<Refusal, 4> security_environment_refusals{{
    {0x6985, "Failed to set the security environment of the Belgium eID card (conditions of use not satisfied)."},
    {0x6A80, "Failed to set the security environment of the Belgium eID card (invalid security parameters)."},
    {0x6A88, "Failed to set the security environment of the Belgium eID card (referenced private key not found)."},
    {0x9484, "Failed to set the security environment of the Belgium eID card (referenced algorithm not supported)."},
}};

constexpr std::array<Refusal, 2> sign_refusals{{
    {0x6982, "Failed to sign data with the Belgium eID card (security conditions not satisfied)."},
    {0x6985, "Failed to sign data with the Belgium eID card (conditions of use not satisfied)."},
}};

constexpr char read_binary_failed[] = "Reading file data from the current file on the Belgium eID card failed.";

// 9000, 6983 (blocked) and 63Cx (tries left) are answers about the PIN, not failures.
bool answers_about_pin(std::uint16_t statusWord)
{
    // The mask drops the last digit, which holds the tries left: 63C2 becomes 63C0 and matches,
    // with two tries left.
    return statusWord == 0x9000 || statusWord == 0x6983 || (statusWord & 0xFFF0) == 0x63C0;
}

}  // namespace

void raise_read_binary_failed(const BelgiumEidSmartCardReplyValidator::CaseTwo& command, const Reply& reply)
{
    raise_rejected(BeidCardException(read_binary_failed), hex(command), reply);
}

void BelgiumEidSmartCardReplyValidator::validateSelectFileReply(const CaseThree& command, const Reply& reply)
{
    check(command, reply, no_refusals, "Failed to select the file on the Belgium eID card.");
}

void BelgiumEidSmartCardReplyValidator::validateReadBinaryReply(const CaseTwo& command, const Reply& reply)
{
    // 6B00 means the offset lies outside the file. It is accepted because readBinary meets it when
    // a file's length is an exact multiple of the chunk, and the reply without data then ends its
    // loop. More data than one chunk is refused, as readBinary moves its offset by a fixed chunk
    // whatever the reply holds.
    if ((reply.second != 0x9000 && reply.second != 0x6B00) || reply.first.size() > read_binary_chunk) {
        raise_read_binary_failed(command, reply);
    }
}

void BelgiumEidSmartCardReplyValidator::validateSetSecurityEnvironmentReply(const CaseThree& command,
                                                                           const Reply& reply)
{
    check(command, reply, security_environment_refusals,
          "Failed to set the security environment of the Belgium eID card.");
}

void BelgiumEidSmartCardReplyValidator::validateSignReply(const CaseThree& command, const Reply& reply)
{
    check(command, reply, sign_refusals, "Failed to sign data with Belgium eID card.");
}

void BelgiumEidSmartCardReplyValidator::validateVerifyPinReply(const CaseThree& command, const Reply& reply)
{
    // Returning here does not mean that the PIN was right: the caller still has to examine the
    // status word for a wrong or blocked PIN.
    if (answers_about_pin(reply.second)) {
        return;
    }
    // Only CLA, INS, P1, P2 and the length byte are shown, because the bytes after them carry the
    // PIN and must not end up in an exception or a log. The minimum covers a command shorter than
    // that.
    constexpr std::size_t header = 5;
    const std::string shown = ByteBuffer(command.data(), std::min(command.size(), header)).toHexString();
    // Raised as a type of its own, so that callers can tell a timeout from other failures.
    if (reply.second == 0x6400) {
        raise_rejected(BeidTimeoutException("Verifing the pin code of the Belgium eID card timed out."), shown, reply);
    }
    raise_rejected(BeidCardException("Verifing the pin code of the Belgium eID card failed."), shown, reply);
}

void BelgiumEidSmartCardReplyValidator::validateVerifyPinOnReaderReply(const ByteBuffer& answer, const Reply& reply)
{
    if (answers_about_pin(reply.second)) {
        return;
    }
    // No command is passed in, so the reader's raw answer fills the place of the command text in
    // the exception.
    const std::string shown = answer.toHexString();
    if (reply.second == 0x6400) {
        raise_rejected(
            BeidTimeoutException("Verifing the pin code of the Belgium eID card on the card reader timed out."),
            shown, reply);
    }
    // Only the reader variant knows this status, which is reported as the user cancelling the
    // entry.
    if (reply.second == 0x6401) {
        raise_rejected(BeidCancelledException(), shown, reply);
    }
    raise_rejected(BeidCardException("Verifing the pin code of the Belgium eID card on the card reader failed."),
                   shown, reply);
}

}  // namespace beid::smartcard
