#include "readerapi/pcsc/WindowsPCSCApiImpl.hpp"

#include <mutex>
#include <shared_mutex>

namespace readerapi::pcsc::windowsApi {
namespace {

// pcsc-lite's client library keeps every context and connection of the process in lists it
// does not fully guard: connect adds to a context's connection list and disconnect searches
// all contexts and removes from the list without the library's own lock, so either one, run
// alongside a context being established or released, or alongside a call on any connection,
// can follow a freed list element. Separate contexts per thread are not enough. Those four
// operations therefore run alone; calls on a connection, which only search the lists, may run
// together. Calls on a context alone (listing, status waits) search under the library's lock
// and take none here, so a long status wait blocks nothing.
std::shared_mutex& handleListsMutex()
{
    static std::shared_mutex mutex;
    return mutex;
}

using ListChange = std::unique_lock<std::shared_mutex>;
using ListSearch = std::shared_lock<std::shared_mutex>;

}  // namespace

LONG WindowsPCSCApiImpl::establishContext(DWORD scope, SCARDCONTEXT* context)
{
    const ListChange lock(handleListsMutex());
    return SCardEstablishContext(scope, nullptr, nullptr, context);
}

LONG WindowsPCSCApiImpl::releaseContext(SCARDCONTEXT context)
{
    const ListChange lock(handleListsMutex());
    return SCardReleaseContext(context);
}

LONG WindowsPCSCApiImpl::listReaders(SCARDCONTEXT context, char* readers, DWORD* length)
{
    return SCardListReaders(context, nullptr, readers, length);
}

LONG WindowsPCSCApiImpl::getStatusChange(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* states, DWORD count)
{
    return SCardGetStatusChange(context, timeout, states, count);
}

LONG WindowsPCSCApiImpl::connect(SCARDCONTEXT context, const char* reader, DWORD shareMode, DWORD protocols,
                                 SCARDHANDLE* card, DWORD* activeProtocol)
{
    const ListChange lock(handleListsMutex());
    return SCardConnect(context, reader, shareMode, protocols, card, activeProtocol);
}

LONG WindowsPCSCApiImpl::reconnect(SCARDHANDLE card, DWORD shareMode, DWORD protocols, DWORD initialization,
                                   DWORD* activeProtocol)
{
    const ListSearch lock(handleListsMutex());
    return SCardReconnect(card, shareMode, protocols, initialization, activeProtocol);
}

LONG WindowsPCSCApiImpl::disconnect(SCARDHANDLE card, DWORD disposition)
{
    const ListChange lock(handleListsMutex());
    return SCardDisconnect(card, disposition);
}

LONG WindowsPCSCApiImpl::beginTransaction(SCARDHANDLE card)
{
    // pcscd holds the reply while another connection has the card's transaction; if that
    // connection is ours, it may need to disconnect to end it, so no lock is held while waiting.
    return SCardBeginTransaction(card);
}

LONG WindowsPCSCApiImpl::endTransaction(SCARDHANDLE card, DWORD disposition)
{
    const ListSearch lock(handleListsMutex());
    return SCardEndTransaction(card, disposition);
}

LONG WindowsPCSCApiImpl::status(SCARDHANDLE card, DWORD* state, DWORD* protocol, BYTE* atr, DWORD* atrLength)
{
    const ListSearch lock(handleListsMutex());
    DWORD readerNameLength = 0;
    return SCardStatus(card, nullptr, &readerNameLength, state, protocol, atr, atrLength);
}

LONG WindowsPCSCApiImpl::transmit(SCARDHANDLE card, const SCARD_IO_REQUEST* pci, const BYTE* command,
                                  DWORD commandLength, BYTE* response, DWORD* responseLength)
{
    const ListSearch lock(handleListsMutex());
    return SCardTransmit(card, pci, command, commandLength, nullptr, response, responseLength);
}

LONG WindowsPCSCApiImpl::control(SCARDHANDLE card, DWORD controlCode, const void* input, DWORD inputLength,
                                 void* output, DWORD outputLength, DWORD* returned)
{
    const ListSearch lock(handleListsMutex());
    return SCardControl(card, controlCode, input, inputLength, output, outputLength, returned);
}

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
