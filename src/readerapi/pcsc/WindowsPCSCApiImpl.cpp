/*
 * Forwards each operation to its SCard* function and returns the result code unchanged, leaving
 * errors to the callers. Short calls that read reader states run under the readerStates() lock,
 * and connecting runs under contextLists(). Calls that may last as long as the card or another
 * connection takes hold neither lock.
 */
#include "readerapi/pcsc/WindowsPCSCApiImpl.hpp"

#include "readerapi/pcsc/ClientLibraryLocks.hpp"

namespace readerapi::pcsc::windowsApi {

LONG WindowsPCSCApiImpl::establishContext(DWORD scope, SCARDCONTEXT* context)
{
    // A context without connections: see ClientLibraryLocks for why it needs no lock.
    return SCardEstablishContext(scope, nullptr, nullptr, context);
}

LONG WindowsPCSCApiImpl::releaseContext(SCARDCONTEXT context)
{
    return SCardReleaseContext(context);
}

LONG WindowsPCSCApiImpl::listReaders(SCARDCONTEXT context, char* readers, DWORD* length)
{
    const auto lock = ClientLibraryLocks::readerStates();
    return SCardListReaders(context, nullptr, readers, length);
}

LONG WindowsPCSCApiImpl::getStatusChange(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* states, DWORD count)
{
    // A zero time-out only polls, so the lock is held briefly. A real wait under the lock would
    // keep it for the whole time-out.
    if (timeout == 0) {
        const auto lock = ClientLibraryLocks::readerStates();
        return SCardGetStatusChange(context, timeout, states, count);
    }
    return SCardGetStatusChange(context, timeout, states, count);
}

LONG WindowsPCSCApiImpl::connect(DWORD scope, const char* reader, DWORD shareMode, DWORD protocols,
                                 SCARDCONTEXT* context, SCARDHANDLE* card, DWORD* activeProtocol)
{
    LONG result = SCARD_S_SUCCESS;
    {
        // One hold covers both establishing and connecting. A connect that blocks here holds up
        // the process's other connects, so basic_scard_handle::open() enters ReaderTraffic before
        // calling.
        const auto lock = ClientLibraryLocks::contextLists();
        result = SCardEstablishContext(scope, nullptr, nullptr, context);
        // The zero lets the caller tell which step failed: open() then names SCardEstablishContext
        // in its error instead of SCardConnect.
        if (result != SCARD_S_SUCCESS) {
            *context = 0;
            return result;
        }
        result = SCardConnect(*context, reader, shareMode, protocols, card, activeProtocol);
    }
    // Reached after the lock's scope has ended. The context is released here, but *context keeps
    // its value to mark a failed SCardConnect, so the caller must not release it again.
    if (result != SCARD_S_SUCCESS) {
        SCardReleaseContext(*context);
    }
    return result;
}

LONG WindowsPCSCApiImpl::reconnect(SCARDHANDLE card, DWORD shareMode, DWORD protocols, DWORD initialization,
                                   DWORD* activeProtocol)
{
    return SCardReconnect(card, shareMode, protocols, initialization, activeProtocol);
}

LONG WindowsPCSCApiImpl::beginTransaction(SCARDHANDLE card)
{
    // May block until another connection's transaction ends, so no process-wide lock is held
    // across it.
    return SCardBeginTransaction(card);
}

LONG WindowsPCSCApiImpl::endTransaction(SCARDHANDLE card, DWORD disposition)
{
    return SCardEndTransaction(card, disposition);
}

LONG WindowsPCSCApiImpl::status(SCARDHANDLE card, DWORD* state, DWORD* protocol, BYTE* atr, DWORD* atrLength)
{
    const auto lock = ClientLibraryLocks::readerStates();
    // The reader name is not wanted, so its buffer is null and the length is discarded. atrLength
    // goes in as the buffer's capacity and comes back as the ATR's length; a caller that repeats
    // the call must set it again, as getStatus() does.
    DWORD readerNameLength = 0;
    return SCardStatus(card, nullptr, &readerNameLength, state, protocol, atr, atrLength);
}

LONG WindowsPCSCApiImpl::transmit(SCARDHANDLE card, const SCARD_IO_REQUEST* pci, const BYTE* command,
                                  DWORD commandLength, BYTE* response, DWORD* responseLength)
{
    return SCardTransmit(card, pci, command, commandLength, nullptr, response, responseLength);
}

LONG WindowsPCSCApiImpl::control(SCARDHANDLE card, DWORD controlCode, const void* input, DWORD inputLength,
                                 void* output, DWORD outputLength, DWORD* returned)
{
    return SCardControl(card, controlCode, input, inputLength, output, outputLength, returned);
}

// The handle's constructor passes the active protocol. A value of 0, where no protocol was
// negotiated, matches neither case and gives the raw one.
const SCARD_IO_REQUEST* WindowsPCSCApiImpl::pci(DWORD protocol)
{
    switch (protocol) {
    case SCARD_PROTOCOL_T0:
        return SCARD_PCI_T0;
    case SCARD_PROTOCOL_T1:
        return SCARD_PCI_T1;
    default:
        return SCARD_PCI_RAW;
    }
}

}  // namespace readerapi::pcsc::windowsApi
