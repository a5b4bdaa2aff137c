#pragma once

#include <winscard.h>

namespace readerapi::pcsc::windowsApi {

// The API binding of the PC/SC layer: forwards to the system's SCard* functions (pcsc-lite
// here) under the process-wide locks of ClientLibraryLocks. Another binding with the same static
// operations can stand in for it.
struct WindowsPCSCApiImpl {
    // A context that never gets a connection (listings, status waits).
    static LONG establishContext(DWORD scope, SCARDCONTEXT* context);
    static LONG releaseContext(SCARDCONTEXT context);
    static LONG listReaders(SCARDCONTEXT context, char* readers, DWORD* length);
    static LONG getStatusChange(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* states, DWORD count);
    // Establishes a context of the connection's own and connects on it. On failure nothing is
    // left open; *context stays 0 when no context could be established.
    static LONG connect(DWORD scope, const char* reader, DWORD shareMode, DWORD protocols, SCARDCONTEXT* context,
                        SCARDHANDLE* card, DWORD* activeProtocol);
    static LONG reconnect(SCARDHANDLE card, DWORD shareMode, DWORD protocols, DWORD initialization,
                          DWORD* activeProtocol);
    static LONG beginTransaction(SCARDHANDLE card);
    static LONG endTransaction(SCARDHANDLE card, DWORD disposition);
    static LONG status(SCARDHANDLE card, DWORD* state, DWORD* protocol, BYTE* atr, DWORD* atrLength);
    static LONG transmit(SCARDHANDLE card, const SCARD_IO_REQUEST* pci, const BYTE* command, DWORD commandLength,
                         BYTE* response, DWORD* responseLength);
    static LONG control(SCARDHANDLE card, DWORD controlCode, const void* input, DWORD inputLength, void* output,
                        DWORD outputLength, DWORD* returned);
    // The protocol control information for a protocol: T=0, T=1, raw for anything else.
    static const SCARD_IO_REQUEST* pci(DWORD protocol);
};

}  // namespace readerapi::pcsc::windowsApi
