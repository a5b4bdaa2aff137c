#pragma once

#include "framework/card/protocol/ApduCardChannel.hpp"
#include "vek/container/readerapi/ReaderApiInputs.hpp"

#include <variant>

namespace orv::vek::container::readerapi {

// A command whose case and lengths are checked, ready to send. Lists are prepared whole before
// their first item is sent, so a bad item leaves nothing executed.
using PreparedCommand =
    std::variant<framework::card::protocol::Apdu<framework::card::protocol::case1>,
                 framework::card::protocol::Apdu<framework::card::protocol::case2>,
                 framework::card::protocol::Apdu<framework::card::protocol::case3>,
                 framework::card::protocol::Apdu<framework::card::protocol::case4>>;

// A raw command, its case told by its length: 4 bytes case 1, 5 case 2, Lc + 5 case 3, else
// case 4. Fewer than 4 bytes, or a case-4 Lc that does not match, raise
// framework::InvalidArgumentException.
PreparedCommand prepare_command(const framework::memory::ByteBuffer& command);
// An APDU from fields, its case told by which of "data" and "le" are given.
PreparedCommand prepare_apdu(const ApduInput& input);

framework::card::protocol::Apdu<framework::card::protocol::case3>
make_case3_apdu(const framework::memory::ByteBuffer& command);
framework::card::protocol::Apdu<framework::card::protocol::case4>
make_case4_apdu(const framework::memory::ByteBuffer& command);

// Sends through the channel's trace and GET RESPONSE chain; status words are the page's to read.
CommandResult transmit(framework::card::protocol::ApduCardChannel& channel, const PreparedCommand& command);

// The control payload through the reader's feature of that name; a reader without it raises
// framework::InvalidArgumentException "Feature not supported on the reader.".
framework::memory::ByteBuffer send_ccid_command(framework::card::protocol::ApduCardChannel& channel,
                                                const CcidInput& input);

}  // namespace orv::vek::container::readerapi
