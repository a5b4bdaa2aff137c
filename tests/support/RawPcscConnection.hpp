#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <winscard.h>

#include <string>

namespace orv::test {

// Another application's PC/SC connection, made straight on pcsc-lite: a competitor for the
// card in tests and the reference in benchmarks. Raises std::runtime_error on failure.
class RawPcscConnection {
public:
    RawPcscConnection(const std::string& reader, DWORD shareMode = SCARD_SHARE_SHARED);
    ~RawPcscConnection();
    RawPcscConnection(const RawPcscConnection&) = delete;
    RawPcscConnection& operator=(const RawPcscConnection&) = delete;

    framework::memory::ByteBuffer transmit(const framework::memory::ByteBuffer& command);
    void beginTransaction();
    void endTransaction();
    // Reconnects resetting the card, as an application that resets it does.
    void resetCard();

private:
    SCARDCONTEXT context_ = 0;
    SCARDHANDLE card_ = 0;
    DWORD shareMode_;
    DWORD protocol_ = 0;
};

}  // namespace orv::test
