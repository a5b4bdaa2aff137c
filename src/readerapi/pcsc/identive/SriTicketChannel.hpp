#pragma once

#include "framework/memory/ByteBuffer.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/pcsc/generic/PCSCCardChannel.hpp"

#include <string>
#include <utility>

namespace readerapi::pcsc::identive {

// Tags of the ticket channel's errors, as upper-case hex: the ticket command and the reply.
struct sri_ticket_command_ {};
struct sri_ticket_reply_ {};

inline std::string tag_text(const sri_ticket_command_*, const framework::memory::ByteBuffer& bytes)
{
    return bytes.toHexString();
}

inline std::string tag_text(const sri_ticket_reply_*, const framework::memory::ByteBuffer& bytes)
{
    return bytes.toHexString();
}

// The channel of an SRI X4K memory ticket on an Identiv reader: the three short ticket
// commands become storage-card APDUs of the reader.
template <class Handle>
class SriTicketChannel : public generic::PCSCCardChannel<Handle> {
public:
    explicit SriTicketChannel(Handle handle) : generic::PCSCCardChannel<Handle>(std::move(handle), sri_ticket, false)
    {
    }

    framework::memory::ByteBuffer sendCommand(const framework::memory::ByteBuffer& command)
    {
        using framework::memory::ByteBuffer;
        if (command.size() == 1 && command[0] == 0x0B) {  // GET UID
            auto reply = this->handle_.sendCommand(ByteBuffer{0xFF, 0xCA, 0x00, 0x00, 0x00});
            if (!succeeded(reply)) {
                FRAMEWORK_THROW(CardReaderException("Error while sending a get UID command to the SRI ticket.")
                                << framework::tag<sri_ticket_reply_>(reply));
            }
            return reply.shrink(2);
        }
        if (command.size() == 2 && command[0] == 0x08) {  // READ BLOCK: READ BINARY of one 4-byte block
            auto reply = this->handle_.sendCommand(ByteBuffer{0xFF, 0xB0, 0x00, command[1], 0x04});
            if (!succeeded(reply)) {
                FRAMEWORK_THROW(CardReaderException("Error while sending a read block command to the SRI ticket.")
                                << framework::tag<sri_ticket_command_>(command)
                                << framework::tag<sri_ticket_reply_>(reply));
            }
            return reply.shrink(2);
        }
        if (command.size() == 6 && command[0] == 0x09) {  // WRITE BLOCK: UPDATE BINARY of one block
            ByteBuffer update{0xFF, 0xD6, 0x00, command[1], 0x04};
            auto reply = this->handle_.sendCommand(update.append(command, 2));
            if (!succeeded(reply)) {
                FRAMEWORK_THROW(CardReaderException("Error while sending a write block command to the SRI ticket.")
                                << framework::tag<sri_ticket_command_>(command)
                                << framework::tag<sri_ticket_reply_>(reply));
            }
            return reply.shrink(2);
        }
        FRAMEWORK_THROW(CardReaderException("Unsupported SRI command.") << framework::tag<sri_ticket_command_>(command));
    }

private:
    static bool succeeded(const framework::memory::ByteBuffer& reply)
    {
        return reply.size() >= 2 && reply[reply.size() - 2] == 0x90 && reply[reply.size() - 1] == 0x00;
    }
};

}  // namespace readerapi::pcsc::identive
