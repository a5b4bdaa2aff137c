#pragma once

#include "framework/memory/ByteBuffer.hpp"
#include "readerapi/pcsc/WindowsPCSCApiImpl.hpp"

#include <winscard.h>

#include <functional>
#include <string>
#include <vector>

namespace orv::test {

// An API binding of the PC/SC layer that answers from a script, for the paths vpcd cannot
// reach. Every call is recorded by its SCard* name; unscripted calls succeed.
struct ScriptedPcscApi {
    struct Script {
        std::function<LONG(SCARDCONTEXT, char*, DWORD*)> listReaders;
        std::function<LONG(SCARD_READERSTATE*, DWORD)> getStatusChange;
        std::function<LONG()> establishContext;
        std::function<LONG()> releaseContext;
        std::function<LONG()> connect;
        std::function<LONG(DWORD shareMode, DWORD protocols, DWORD initialization)> reconnect;
        std::function<LONG()> endTransaction;
        std::function<LONG(BYTE* atr, DWORD* atrLength)> status;
        std::function<LONG(const framework::memory::ByteBuffer& command, BYTE* response, DWORD* length)> transmit;
        std::function<LONG(DWORD code, const framework::memory::ByteBuffer& input, BYTE* output, DWORD* returned)>
            control;
        std::vector<std::string> calls;
    };

    // The script of the running test; reset() starts a fresh one.
    static Script& script();
    static void reset();
    static int count(const std::string& call);

    // Fills a response buffer from bytes.
    static LONG answer(const framework::memory::ByteBuffer& bytes, BYTE* out, DWORD* length);

    static LONG establishContext(DWORD scope, SCARDCONTEXT* context);
    static LONG releaseContext(SCARDCONTEXT context);
    static LONG listReaders(SCARDCONTEXT context, char* readers, DWORD* length);
    static LONG getStatusChange(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* states, DWORD count);
    // Records the context's establishment and the connect.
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
    static const SCARD_IO_REQUEST* pci(DWORD protocol) { return readerapi::pcsc::windowsApi::WindowsPCSCApiImpl::pci(protocol); }
};

}  // namespace orv::test
