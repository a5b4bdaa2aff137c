#pragma once

#include "framework/logging/Log.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/detail/CardChannelImpl.hpp"
#include "readerapi/core/detail/CardReaderChannelAdapter.hpp"
#include "readerapi/pcsc/ContactlessDetection.hpp"
#include "readerapi/pcsc/ReaderPatterns.hpp"
#include "readerapi/pcsc/SharedContexts.hpp"
#include "readerapi/pcsc/generic/PCSCCardChannel.hpp"
#include "readerapi/pcsc/generic/PCSCCardReaderChannel.hpp"
#include "readerapi/pcsc/identive/SriTicketChannel.hpp"
#include "readerapi/pcsc/pollForCardInsertion.hpp"

#include <winscard.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace readerapi::pcsc {

// One PC/SC reader. Its status checks go to the process's long-lived contexts; each connection
// it makes has a context of its own.
template <class Context, class Handle>
class PCSCCardReader {
public:
    explicit PCSCCardReader(std::string name) : name_(std::move(name)) {}

    bool isCardPresent()
    {
        return SharedContexts<Context>::use(
            [this](Context& context) { return pollForCardInsertion(context, name_, std::chrono::milliseconds(0)); });
    }

    ReaderState getState()
    {
        return SharedContexts<Context>::use([this](Context& context) { return readerStateOf(context, name_); });
    }

    std::string getName() const { return name_; }

    // A shared connection; the channel kind follows the reader name and the card's ATR.
    std::unique_ptr<detail::ICardChannel> createCardChannel()
    {
        Handle handle = Handle::open(SCARD_SCOPE_USER, name_, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1);
        const contactless_type_t type = detectContactlessType(handle.getStatus().atr);
        if (isIdentivReader(name_) && (type == sri_ticket || (type == iso14443b && hasSriTicketUid(handle)))) {
            return std::make_unique<detail::CardChannelImpl<identive::SriTicketChannel<Handle>>>(std::move(handle));
        }
        return std::make_unique<detail::CardChannelImpl<generic::PCSCCardChannel<Handle>>>(std::move(handle), type,
                                                                                            isPseudoApduReader(name_));
    }

    // Shared when a card is present and free, direct otherwise. A card that another connection
    // uses is not free: pcscd would hold a shared connect while that connection's command runs.
    std::unique_ptr<detail::ICardReaderChannel> createCardReaderChannel()
    {
        using ReaderChannel = detail::CardReaderChannelAdapter<generic::PCSCCardReaderChannel<Handle>>;
        try {
            const ReaderState state = getState();
            if (state.cardPresent && !state.inUse) {
                return std::make_unique<ReaderChannel>(
                    Handle::open(SCARD_SCOPE_USER, name_, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1));
            }
        } catch (const CardReaderException& e) {
            using namespace framework::logging;
            FRAMEWORK_LOG_EXCEPTION(channel_readerapi, warning, e);
            FRAMEWORK_LOG(channel_readerapi, warning, "Trying a direct reader connection");
        }
        return std::make_unique<ReaderChannel>(Handle::open(SCARD_SCOPE_USER, name_, SCARD_SHARE_DIRECT, 0));
    }

private:
    // An ISO 14443 B card whose 8-byte UID ends in D0 is an SRI ticket.
    static bool hasSriTicketUid(Handle& handle)
    {
        const auto reply = handle.sendCommand(framework::memory::ByteBuffer{0xFF, 0xCA, 0x00, 0x00, 0x00});
        return reply.size() == 10 && reply[8] == 0x90 && reply[9] == 0x00 && reply[7] == 0xD0;
    }

    std::string name_;
};

}  // namespace readerapi::pcsc
