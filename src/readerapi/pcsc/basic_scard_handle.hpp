#pragma once

#include "framework/logging/Log.hpp"
#include "framework/memory/ByteBuffer.hpp"
#include "readerapi/core/ccid/Feature.hpp"
#include "readerapi/pcsc/ClientLibraryLocks.hpp"
#include "readerapi/pcsc/FeatureList.hpp"
#include "readerapi/pcsc/PCSCErrorGate.hpp"
#include "readerapi/pcsc/PCSCException.hpp"
#include "readerapi/pcsc/SmartCardStatus.hpp"

#include <reader.h>
#include <winscard.h>

#include <cstdint>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace readerapi::pcsc {

// One PC/SC connection over the API binding Api, on a context of its own that it releases to
// end the connection (see ClientLibraryLocks). One call at a time goes to the library. Move-only;
// the destructor disconnects, leaving the card in place.
template <class Api>
class basic_scard_handle {
public:
    // Connects to the reader on a fresh context of the scope, once this process's calls on the
    // reader let it (ReaderTraffic).
    static basic_scard_handle open(std::uint32_t scope, const std::string& readerName, std::uint32_t shareMode,
                                   std::uint32_t preferredProtocols)
    {
        SCARDCONTEXT context = 0;
        SCARDHANDLE card = 0;
        DWORD active = 0;
        auto& traffic = ClientLibraryLocks::readerTraffic(readerName);
        const auto pass = traffic.enter(shareMode == SCARD_SHARE_DIRECT ? ReaderTraffic::Use::direct_connect
                                                                         : ReaderTraffic::Use::connect);
        if (!pass) {
            raise_busy("SCardConnect", &readerName);
        }
        const LONG result =
            Api::connect(scope, readerName.c_str(), shareMode, preferredProtocols, &context, &card, &active);
        check_pcsc_result(to_result_code(result), context == 0 ? "SCardEstablishContext" : "SCardConnect",
                          "Error while trying to make a connection with the PC/SC device.", READERAPI_PCSC_SITE,
                          &readerName);
        return basic_scard_handle(shareMode, static_cast<std::uint32_t>(active), context, card, traffic);
    }

    basic_scard_handle(std::uint32_t shareMode, std::uint32_t protocol, SCARDCONTEXT context, SCARDHANDLE card,
                       ReaderTraffic& traffic)
        : shareMode_(shareMode),
          protocol_(protocol),
          context_(context),
          card_(card),
          pci_(Api::pci(protocol)),
          traffic_(&traffic)
    {
    }

    basic_scard_handle(basic_scard_handle&& other) noexcept
        : shareMode_(other.shareMode_),
          protocol_(other.protocol_),
          context_(other.context_),
          card_(other.card_),
          pci_(other.pci_),
          traffic_(other.traffic_),
          transaction_(std::move(other.transaction_)),
          gate_(std::move(other.gate_))
    {
        other.context_ = 0;
        other.card_ = 0;
    }

    basic_scard_handle& operator=(basic_scard_handle&& other) noexcept
    {
        if (this != &other) {
            disconnect(SCARD_LEAVE_CARD);
            shareMode_ = other.shareMode_;
            protocol_ = other.protocol_;
            context_ = other.context_;
            card_ = other.card_;
            pci_ = other.pci_;
            traffic_ = other.traffic_;
            transaction_ = std::move(other.transaction_);
            gate_ = std::move(other.gate_);
            other.context_ = 0;
            other.card_ = 0;
        }
        return *this;
    }

    basic_scard_handle(const basic_scard_handle&) = delete;
    basic_scard_handle& operator=(const basic_scard_handle&) = delete;

    ~basic_scard_handle() { disconnect(SCARD_LEAVE_CARD); }

    std::uint32_t shareMode() const { return shareMode_; }
    std::uint32_t protocol() const { return protocol_; }

    // Ends the connection by releasing its context, after which pcscd leaves the card as it is.
    // A reset or unpower is done by a reconnect with that disposition first: SCardDisconnect
    // would walk the library's lists unguarded. Never raises; a failure is logged at debug.
    void disconnect(std::uint32_t disposition) noexcept
    {
        if (context_ == 0) {
            return;
        }
        const auto call = gate_.enter();
        if (disposition == SCARD_RESET_CARD || disposition == SCARD_UNPOWER_CARD) {
            const auto command = traffic_->enter(ReaderTraffic::Use::command);
            DWORD active = 0;
            const auto result = command ? to_result_code(Api::reconnect(card_, shareMode_, protocol_, disposition,
                                                                        &active))
                                        : to_result_code(SCARD_E_TIMEOUT);
            if (result != to_result_code(SCARD_S_SUCCESS)) {
                log_release_failure("Smart card reset at disconnect failed with error code: ", result);
            }
        }
        const auto result = to_result_code(Api::releaseContext(context_));
        context_ = 0;
        card_ = 0;
        // pcscd ends a transaction still held with the connection.
        transaction_.release();
        if (result != to_result_code(SCARD_S_SUCCESS)) {
            log_release_failure("Smart card disconnect failed with error code: ", result);
        }
    }

    // Reconnects in place with the same share mode and protocol, resetting the card.
    void reconnect()
    {
        const auto call = gate_.enter();
        resetAndReconnect();
    }

    // Waits while another connection holds the card's transaction. Until it ends, this process's
    // connects to the reader wait for it here rather than inside pcscd.
    void beginTransaction()
    {
        const auto call = gate_.enter();
        auto held = traffic_->enter(ReaderTraffic::Use::transaction);
        if (!held) {
            raise_busy("SCardBeginTransaction", nullptr);
        }
        READERAPI_PCSC_CHECK(Api::beginTransaction(card_), "SCardBeginTransaction",
                             "Error while starting a new PC/SC transaction.");
        transaction_ = std::move(held);
    }

    // Ends the transaction; a card reset meanwhile is reconnected, every other result ignored.
    void endTransaction(std::uint32_t disposition)
    {
        const auto call = gate_.enter();
        const LONG result = Api::endTransaction(card_, disposition);
        transaction_.release();
        if (result == SCARD_W_RESET_CARD) {
            FRAMEWORK_LOG(framework::logging::channel_readerapi, framework::logging::debug,
                          pcsc_error_text(to_result_code(result)));
            resetAndReconnect();
        }
    }

    // A card reset by another application is reconnected once.
    SmartCardStatus getStatus()
    {
        const auto call = gate_.enter();
        DWORD state = 0;
        DWORD protocol = 0;
        BYTE atr[MAX_ATR_SIZE];
        DWORD atrLength = sizeof atr;
        LONG result = Api::status(card_, &state, &protocol, atr, &atrLength);
        if (result == SCARD_W_RESET_CARD) {
            resetAndReconnect();
            atrLength = sizeof atr;
            result = Api::status(card_, &state, &protocol, atr, &atrLength);
        }
        READERAPI_PCSC_CHECK(result, "SCardStatus", "Error while trying to get the connection status.");
        return {static_cast<std::uint32_t>(state), static_cast<std::uint32_t>(protocol),
                framework::memory::ByteBuffer(atr, atrLength)};
    }

    // An answer without even a status word (a card that left during the command) is an error.
    framework::memory::ByteBuffer sendCommand(const framework::memory::ByteBuffer& command)
    {
        const auto call = gate_.enter();
        const auto onReader = enterCommand("SCardTransmit");
        BYTE response[512];
        DWORD length = sizeof response;
        READERAPI_PCSC_CHECK(Api::transmit(card_, pci_, command.data(), static_cast<DWORD>(command.size()), response,
                                           &length),
                             "SCardTransmit", "Error while sending a command to the card.");
        if (length < 2) {
            raise_card_left("SCardTransmit", "The card gave no answer to the command.", READERAPI_PCSC_SITE);
        }
        return framework::memory::ByteBuffer(response, length);
    }

    framework::memory::ByteBuffer sendControl(std::uint32_t controlCode, const framework::memory::ByteBuffer& input)
    {
        framework::memory::ByteBuffer output;
        READERAPI_PCSC_CHECK(control(controlCode, input, output), "SCardControl",
                             "Error while sending a control command to the card.");
        return output;
    }

    // The reader's PC/SC part 10 features, from the driver's feature request; a driver without
    // control commands has none.
    std::vector<ccid::Feature> getCCIDFeatures()
    {
        framework::memory::ByteBuffer answer;
        const LONG result = control(CM_IOCTL_GET_FEATURE_REQUEST, {}, answer);
        if (result == SCARD_E_UNSUPPORTED_FEATURE) {
            return {};
        }
        READERAPI_PCSC_CHECK(result, "SCardControl", "Error while sending a control command to the card.");
        return parseFeatureList(answer);
    }

private:
    [[noreturn]] static void raise_busy(const char* scardFunction, const std::string* readerName)
    {
        raise_pcsc_error(to_result_code(SCARD_E_TIMEOUT), scardFunction, "The card reader is busy.",
                         READERAPI_PCSC_SITE, readerName);
    }

    ReaderTraffic::Pass enterCommand(const char* scardFunction)
    {
        auto pass = traffic_->enter(ReaderTraffic::Use::command);
        if (!pass) {
            raise_busy(scardFunction, nullptr);
        }
        return pass;
    }

    LONG control(std::uint32_t controlCode, const framework::memory::ByteBuffer& input,
                 framework::memory::ByteBuffer& output)
    {
        const auto call = gate_.enter();
        const auto onReader = enterCommand("SCardControl");
        BYTE answer[512];
        DWORD returned = 0;
        const LONG result = Api::control(card_, controlCode, input.data(), static_cast<DWORD>(input.size()), answer,
                                         sizeof answer, &returned);
        if (result == SCARD_S_SUCCESS) {
            output = framework::memory::ByteBuffer(answer, std::min<DWORD>(returned, sizeof answer));
        }
        return result;
    }

    // With the gate entered.
    void resetAndReconnect()
    {
        const auto onReader = enterCommand("SCardReconnect");
        DWORD active = 0;
        READERAPI_PCSC_CHECK(Api::reconnect(card_, shareMode_, protocol_, SCARD_RESET_CARD, &active), "SCardReconnect",
                             "Error while trying to reconnect.");
        protocol_ = static_cast<std::uint32_t>(active);
    }

    std::uint32_t shareMode_;
    std::uint32_t protocol_;
    SCARDCONTEXT context_;
    SCARDHANDLE card_;
    const SCARD_IO_REQUEST* pci_;
    ReaderTraffic* traffic_;
    ReaderTraffic::Pass transaction_;
    CallGate gate_;
};

}  // namespace readerapi::pcsc
