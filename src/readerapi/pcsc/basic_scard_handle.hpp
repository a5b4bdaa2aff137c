#pragma once

#include "framework/logging/Log.hpp"
#include "framework/memory/ByteBuffer.hpp"
#include "readerapi/core/ccid/Feature.hpp"
#include "readerapi/pcsc/FeatureList.hpp"
#include "readerapi/pcsc/PCSCErrorGate.hpp"
#include "readerapi/pcsc/PCSCException.hpp"
#include "readerapi/pcsc/SmartCardStatus.hpp"

#include <reader.h>
#include <winscard.h>

#include <cstdint>
#include <vector>

namespace readerapi::pcsc {

// One PC/SC connection over the API binding Api. Move-only; the destructor disconnects,
// leaving the card in place.
template <class Api>
class basic_scard_handle {
public:
    basic_scard_handle(std::uint32_t shareMode, std::uint32_t protocol, SCARDHANDLE card)
        : shareMode_(shareMode), protocol_(protocol), card_(card), pci_(Api::pci(protocol))
    {
    }

    basic_scard_handle(basic_scard_handle&& other) noexcept
        : shareMode_(other.shareMode_), protocol_(other.protocol_), card_(other.card_), pci_(other.pci_)
    {
        other.card_ = 0;
    }

    basic_scard_handle& operator=(basic_scard_handle&& other) noexcept
    {
        if (this != &other) {
            disconnect(SCARD_LEAVE_CARD);
            shareMode_ = other.shareMode_;
            protocol_ = other.protocol_;
            card_ = other.card_;
            pci_ = other.pci_;
            other.card_ = 0;
        }
        return *this;
    }

    basic_scard_handle(const basic_scard_handle&) = delete;
    basic_scard_handle& operator=(const basic_scard_handle&) = delete;

    ~basic_scard_handle() { disconnect(SCARD_LEAVE_CARD); }

    std::uint32_t shareMode() const { return shareMode_; }
    std::uint32_t protocol() const { return protocol_; }

    // Never raises; a failure is logged at debug.
    void disconnect(std::uint32_t disposition) noexcept
    {
        if (card_ == 0) {
            return;
        }
        const auto result = to_result_code(Api::disconnect(card_, disposition));
        card_ = 0;
        if (result != to_result_code(SCARD_S_SUCCESS)) {
            log_release_failure("Smart card disconnect failed with error code: ", result);
        }
    }

    // Reconnects in place with the same share mode and protocol, resetting the card.
    void reconnect()
    {
        DWORD active = 0;
        READERAPI_PCSC_CHECK(Api::reconnect(card_, shareMode_, protocol_, SCARD_RESET_CARD, &active), "SCardReconnect",
                             "Error while trying to reconnect.");
        protocol_ = static_cast<std::uint32_t>(active);
    }

    void beginTransaction()
    {
        READERAPI_PCSC_CHECK(Api::beginTransaction(card_), "SCardBeginTransaction",
                             "Error while starting a new PC/SC transaction.");
    }

    // Ends the transaction; a card reset meanwhile is reconnected, every other result ignored.
    void endTransaction(std::uint32_t disposition)
    {
        const LONG result = Api::endTransaction(card_, disposition);
        if (result == SCARD_W_RESET_CARD) {
            FRAMEWORK_LOG(framework::logging::channel_readerapi, framework::logging::debug,
                          pcsc_error_text(to_result_code(result)));
            reconnect();
        }
    }

    // A card reset by another application is reconnected once.
    SmartCardStatus getStatus()
    {
        DWORD state = 0;
        DWORD protocol = 0;
        BYTE atr[MAX_ATR_SIZE];
        DWORD atrLength = sizeof atr;
        LONG result = Api::status(card_, &state, &protocol, atr, &atrLength);
        if (result == SCARD_W_RESET_CARD) {
            reconnect();
            atrLength = sizeof atr;
            result = Api::status(card_, &state, &protocol, atr, &atrLength);
        }
        READERAPI_PCSC_CHECK(result, "SCardStatus", "Error while trying to get the connection status.");
        return {static_cast<std::uint32_t>(state), static_cast<std::uint32_t>(protocol),
                framework::memory::ByteBuffer(atr, atrLength)};
    }

    framework::memory::ByteBuffer sendCommand(const framework::memory::ByteBuffer& command)
    {
        BYTE response[512];
        DWORD length = sizeof response;
        READERAPI_PCSC_CHECK(Api::transmit(card_, pci_, command.data(), static_cast<DWORD>(command.size()), response,
                                           &length),
                             "SCardTransmit", "Error while sending a command to the card.");
        return framework::memory::ByteBuffer(response, length);
    }

    framework::memory::ByteBuffer sendControl(std::uint32_t controlCode, const framework::memory::ByteBuffer& input)
    {
        BYTE output[512];
        DWORD returned = 0;
        READERAPI_PCSC_CHECK(Api::control(card_, controlCode, input.data(), static_cast<DWORD>(input.size()), output,
                                          sizeof output, &returned),
                             "SCardControl", "Error while sending a control command to the card.");
        return framework::memory::ByteBuffer(output, returned);
    }

    // The reader's PC/SC part 10 features, from the driver's feature request.
    std::vector<ccid::Feature> getCCIDFeatures()
    {
        return parseFeatureList(sendControl(CM_IOCTL_GET_FEATURE_REQUEST, {}));
    }

private:
    std::uint32_t shareMode_;
    std::uint32_t protocol_;
    SCARDHANDLE card_;
    const SCARD_IO_REQUEST* pci_;
};

}  // namespace readerapi::pcsc
