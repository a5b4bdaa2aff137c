/*
 * Answers the SCard* calls from a script shared by the whole process, so PC/SC code can run
 * without a reader. A test calls reset(), sets the hooks it needs through script(), runs the code
 * and then checks count(). Each call is recorded before its hook runs, so a call scripted to fail
 * is counted too. Calls without a hook get a fixed result: success for most, but an error code for
 * listing readers, status changes and control.
 */
#include "pcsc/ScriptedPcscApi.hpp"

#include <algorithm>
#include <cstring>

namespace orv::test {

using framework::memory::ByteBuffer;

// The binding has only static methods, so its state lives in this one object, created at first
// use.
ScriptedPcscApi::Script& ScriptedPcscApi::script()
{
    static Script current;
    return current;
}

void ScriptedPcscApi::reset()
{
    // Assigning in place drops the hooks and the recorded calls together, while references taken
    // from script() stay valid.
    script() = Script();
}

int ScriptedPcscApi::count(const std::string& call)
{
    return static_cast<int>(std::count(script().calls.begin(), script().calls.end(), call));
}

// On entry *length is the room in `out`, on success the number of bytes written. A 4-byte answer
// into room for 3 returns SCARD_E_INSUFFICIENT_BUFFER and changes neither; with room for 33 it
// sets *length to 4.
LONG ScriptedPcscApi::answer(const ByteBuffer& bytes, BYTE* out, DWORD* length)
{
    if (bytes.size() > *length) {
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    if (!bytes.empty()) {
        std::memcpy(out, bytes.data(), bytes.size());
    }
    *length = static_cast<DWORD>(bytes.size());
    return SCARD_S_SUCCESS;
}

LONG ScriptedPcscApi::establishContext(DWORD, SCARDCONTEXT* context)
{
    script().calls.push_back("SCardEstablishContext");
    *context = 0x1001;
    return script().establishContext ? script().establishContext() : SCARD_S_SUCCESS;
}

LONG ScriptedPcscApi::releaseContext(SCARDCONTEXT)
{
    script().calls.push_back("SCardReleaseContext");
    return script().releaseContext ? script().releaseContext() : SCARD_S_SUCCESS;
}

LONG ScriptedPcscApi::listReaders(SCARDCONTEXT context, char* readers, DWORD* length)
{
    script().calls.push_back("SCardListReaders");
    return script().listReaders ? script().listReaders(context, readers, length) : SCARD_E_NO_READERS_AVAILABLE;
}

LONG ScriptedPcscApi::getStatusChange(SCARDCONTEXT, DWORD, SCARD_READERSTATE* states, DWORD count)
{
    script().calls.push_back("SCardGetStatusChange");
    return script().getStatusChange ? script().getStatusChange(states, count) : SCARD_E_TIMEOUT;
}

LONG ScriptedPcscApi::connect(DWORD scope, const char*, DWORD, DWORD, SCARDCONTEXT* context, SCARDHANDLE* card,
                              DWORD* activeProtocol)
{
    // Going through establishContext() records both names in order and applies its hook. If that
    // fails, the context is zeroed and no SCardConnect is recorded.
    const LONG established = establishContext(scope, context);
    if (established != SCARD_S_SUCCESS) {
        *context = 0;
        return established;
    }
    script().calls.push_back("SCardConnect");
    *card = 0x2002;
    *activeProtocol = SCARD_PROTOCOL_T1;
    return script().connect ? script().connect() : SCARD_S_SUCCESS;
}

// Echoes the requested protocols as the active one; the hook sees the request but can change only
// the return value.
LONG ScriptedPcscApi::reconnect(SCARDHANDLE, DWORD shareMode, DWORD protocols, DWORD initialization,
                                DWORD* activeProtocol)
{
    script().calls.push_back("SCardReconnect");
    *activeProtocol = protocols;
    return script().reconnect ? script().reconnect(shareMode, protocols, initialization) : SCARD_S_SUCCESS;
}

LONG ScriptedPcscApi::beginTransaction(SCARDHANDLE)
{
    script().calls.push_back("SCardBeginTransaction");
    return SCARD_S_SUCCESS;
}

LONG ScriptedPcscApi::endTransaction(SCARDHANDLE, DWORD)
{
    script().calls.push_back("SCardEndTransaction");
    return script().endTransaction ? script().endTransaction() : SCARD_S_SUCCESS;
}

// A hook replaces only the ATR and the return value; state and protocol are fixed before it runs.
LONG ScriptedPcscApi::status(SCARDHANDLE, DWORD* state, DWORD* protocol, BYTE* atr, DWORD* atrLength)
{
    script().calls.push_back("SCardStatus");
    *state = SCARD_SPECIFIC;
    *protocol = SCARD_PROTOCOL_T1;
    if (script().status) {
        return script().status(atr, atrLength);
    }
    return answer(ByteBuffer{0x3B, 0x02, 0x14, 0x50}, atr, atrLength);
}

LONG ScriptedPcscApi::transmit(SCARDHANDLE, const SCARD_IO_REQUEST*, const BYTE* command, DWORD commandLength,
                               BYTE* response, DWORD* responseLength)
{
    script().calls.push_back("SCardTransmit");
    const ByteBuffer bytes(command, commandLength);
    return script().transmit ? script().transmit(bytes, response, responseLength)
                             : answer(ByteBuffer{0x6D, 0x00}, response, responseLength);
}

LONG ScriptedPcscApi::control(SCARDHANDLE, DWORD controlCode, const void* input, DWORD inputLength, void* output,
                              DWORD outputLength, DWORD* returned)
{
    script().calls.push_back("SCardControl");
    *returned = outputLength;
    // *returned already holds the room in `output`, so a hook can pass both straight to answer(),
    // which replaces it with the real length.
    const ByteBuffer bytes(static_cast<const BYTE*>(input), inputLength);
    return script().control ? script().control(controlCode, bytes, static_cast<BYTE*>(output), returned)
                            : SCARD_E_UNSUPPORTED_FEATURE;
}

}  // namespace orv::test
