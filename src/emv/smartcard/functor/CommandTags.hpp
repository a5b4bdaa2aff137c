#pragma once

#include "framework/card/CardException.hpp"
#include "framework/card/protocol/ApduResponse.hpp"

#include <string>

namespace emv::smartcard {

// The error tags of a failed command: the command sent (as hex), the answer data and the
// status word. Commands whose bytes or answers are secret leave those tags out.
template <class E>
E with_command_tags(E exception, const framework::memory::ByteBuffer& command,
                    const framework::card::protocol::ApduResponse& response)
{
    exception << framework::tag<framework::card::card_apdu_tx_>(command.toHexString())
              << framework::tag<framework::card::card_apdu_rx_>(response.getData().toByteBuffer().toHexString())
              << framework::tag<framework::card::card_apdu_sw_>(static_cast<int>(response.getStatusWord()));
    return exception;
}

// Without the command, which holds a PIN.
template <class E>
E with_answer_tags(E exception, const framework::card::protocol::ApduResponse& response)
{
    exception << framework::tag<framework::card::card_apdu_rx_>(response.getData().toByteBuffer().toHexString())
              << framework::tag<framework::card::card_apdu_sw_>(static_cast<int>(response.getStatusWord()));
    return exception;
}

// Without the answer data, which may hold cardholder data (a record's PAN or name).
template <class E>
E with_command_and_status_tags(E exception, const framework::memory::ByteBuffer& command,
                               const framework::card::protocol::ApduResponse& response)
{
    exception << framework::tag<framework::card::card_apdu_tx_>(command.toHexString())
              << framework::tag<framework::card::card_apdu_sw_>(static_cast<int>(response.getStatusWord()));
    return exception;
}

}  // namespace emv::smartcard
