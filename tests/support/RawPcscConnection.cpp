/*
 * Holds one PC/SC context and one card handle from construction to destruction, and turns each
 * failing call into an exception that names it. The protocol agreed on connecting selects the
 * header for every transmit, and a reset may renew it.
 */
#include "support/RawPcscConnection.hpp"

#include <stdexcept>

namespace orv::test {
namespace {

void check(LONG result, const char* what)
{
    if (result != SCARD_S_SUCCESS) {
        throw std::runtime_error(std::string(what) + ": " + pcsc_stringify_error(result));
    }
}

}  // namespace

RawPcscConnection::RawPcscConnection(const std::string& reader, DWORD shareMode) : shareMode_(shareMode)
{
    check(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context_), "SCardEstablishContext");
    const LONG result =
        SCardConnect(context_, reader.c_str(), shareMode, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card_, &protocol_);
    // A constructor that raises gets no destructor call, so the context is released here before
    // check raises.
    if (result != SCARD_S_SUCCESS) {
        SCardReleaseContext(context_);
        check(result, "SCardConnect");
    }
}

RawPcscConnection::~RawPcscConnection()
{
    // Leaving the card alone keeps its state for other connections; the handle goes before the
    // context it belongs to.
    SCardDisconnect(card_, SCARD_LEAVE_CARD);
    SCardReleaseContext(context_);
}

framework::memory::ByteBuffer RawPcscConnection::transmit(const framework::memory::ByteBuffer& command)
{
    // Room for a full short answer, 256 data bytes and two status bytes. The call replaces length
    // with the size received.
    BYTE response[512];
    DWORD length = sizeof response;
    check(SCardTransmit(card_, protocol_ == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1, command.data(),
                        static_cast<DWORD>(command.size()), nullptr, response, &length),
          "SCardTransmit");
    return framework::memory::ByteBuffer(response, length);
}

void RawPcscConnection::beginTransaction()
{
    check(SCardBeginTransaction(card_), "SCardBeginTransaction");
}

void RawPcscConnection::endTransaction()
{
    check(SCardEndTransaction(card_, SCARD_LEAVE_CARD), "SCardEndTransaction");
}

void RawPcscConnection::resetCard()
{
    // The reset may end in another protocol, so protocol_ is updated for the next transmit.
    check(SCardReconnect(card_, shareMode_, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, SCARD_RESET_CARD, &protocol_),
          "SCardReconnect");
}

}  // namespace orv::test
