#pragma once

#include "beid/smartcard/BelgiumEidSmartCardChannel.hpp"
#include "beid/smartcard/EidFile.hpp"

#include "framework/memory/ByteBuffer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace beid::smartcard {

// Highest offset READ BINARY can address (P1 bit 8 stays clear).
constexpr std::size_t max_read_binary_offset = 0x7FFF;

// The eID card's commands over one channel, with the DF and EF last selected and a cache of
// each file for the life of the object (one request).
class BelgiumEidSmartCard {
public:
    // Begins the card transaction; nothing is selected or cached yet.
    explicit BelgiumEidSmartCard(readerapi::CardChannel channel);

    void selectFile(std::uint16_t fileId);
    // Selects the DF from the master file unless it is the current one.
    void selectDedicatedFile(std::uint16_t dfId);
    // The whole selected EF, in READ BINARY steps of 255 bytes.
    framework::memory::ByteBuffer readBinary();
    void setSecurityEnvironment(std::uint8_t algorithm, std::uint8_t keyReference);
    framework::memory::ByteBuffer computeDigitalSignature(const framework::memory::ByteBuffer& data);

    // The file's bytes, read on first use and kept; an empty file is read again next time.
    const framework::memory::ByteBuffer& readFile(EidFile file);

    BelgiumEidSmartCardChannel& getChannel() { return channel_; }

private:
    BelgiumEidSmartCardChannel channel_;
    std::uint16_t currentDedicatedFile_ = 0;
    std::uint16_t currentElementaryFile_ = 0;
    std::array<framework::memory::ByteBuffer, eid_file_count> caches_;
};

}  // namespace beid::smartcard
