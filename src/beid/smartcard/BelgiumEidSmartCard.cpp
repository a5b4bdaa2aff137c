/*
 * Builds the card's commands, sends them over the channel and has each reply validated before its
 * data is used. readFile ties them together: on a cache miss it selects the directory, then the
 * file, then reads it to the end. The recorded selections spare repeated SELECT commands, so they
 * must match what the card really has selected. A refused command raises, which leaves the cache
 * entry empty.
 */
#include "beid/smartcard/BelgiumEidSmartCard.hpp"

#include "beid/smartcard/BelgiumEidSmartCardReplyValidator.hpp"

#include <utility>

namespace beid::smartcard {

using framework::card::protocol::Apdu;
using framework::card::protocol::case2;
using framework::card::protocol::case3;
using framework::memory::ByteBuffer;

namespace {

std::uint8_t high(std::size_t value)
{
    return static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

std::uint8_t low(std::size_t value)
{
    return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

BelgiumEidSmartCard::BelgiumEidSmartCard(readerapi::CardChannel channel) : channel_(std::move(channel)) {}

void BelgiumEidSmartCard::selectFile(std::uint16_t fileId)
{
    // The file identifier goes out high byte first: 0x4031 is sent as 40 31.
    const Apdu<case3> command(0x00, 0xA4, 0x02, 0x0C, {high(fileId), low(fileId)});
    BelgiumEidSmartCardReplyValidator::validateSelectFileReply(command, channel_.transmit(command));
}

void BelgiumEidSmartCard::selectDedicatedFile(std::uint16_t dfId)
{
    if (currentDedicatedFile_ == dfId) {
        return;
    }
    // Whatever this selection ends in, the card no longer has the recorded DF or EF selected:
    // after a SELECT of the master file that passed and a DF that failed it sits on the master
    // file, and a DF selected has no EF selected.
    currentDedicatedFile_ = 0;
    currentElementaryFile_ = 0;
    selectFile(master_file);
    selectFile(dfId);
    // Recorded only after both selections passed; if either raises, the value stays 0 and the next
    // call starts again from the master file.
    currentDedicatedFile_ = dfId;
}

ByteBuffer BelgiumEidSmartCard::readBinary()
{
    ByteBuffer result;
    // A file of 600 bytes is read at offsets 0, 255 and 510; the last reply holds 90 bytes and
    // ends the loop. A file of 510 bytes needs a third, empty reply to show its end.
    for (std::size_t offset = 0;;) {
        Apdu<case2> command(0x00, 0xB0, high(offset), low(offset), low(read_binary_chunk));
        Reply reply = channel_.transmit(command);
        // Status 6Cxx means a wrong length was asked for and xx is the right one, so the same
        // offset is read again: 6C5A asks for 0x5A = 90 bytes. This is done once, and the second
        // reply is then validated like any other.
        if ((reply.second >> 8) == 0x6C) {
            command = Apdu<case2>(0x00, 0xB0, high(offset), low(offset), low(reply.second));
            reply = channel_.transmit(command);
        }
        BelgiumEidSmartCardReplyValidator::validateReadBinaryReply(command, reply);
        result.append(reply.first);
        if (reply.first.size() < read_binary_chunk) {
            return result;
        }
        // A card answering full chunks for ever would wrap the offset and never end.
        if (offset + read_binary_chunk > max_read_binary_offset) {
            raise_read_binary_failed(command, reply);
        }
        offset += read_binary_chunk;
    }
}

void BelgiumEidSmartCard::setSecurityEnvironment(std::uint8_t algorithm, std::uint8_t keyReference)
{
    // Two tagged values after a length byte of 4: 80 carries the algorithm and 84 the key
    // reference.
    const Apdu<case3> command(0x00, 0x22, 0x41, 0xB6, {0x04, 0x80, algorithm, 0x84, keyReference});
    BelgiumEidSmartCardReplyValidator::validateSetSecurityEnvironmentReply(command, channel_.transmit(command));
}

ByteBuffer BelgiumEidSmartCard::computeDigitalSignature(const ByteBuffer& data)
{
    const Apdu<case3> command(0x00, 0x2A, 0x9E, 0x9A, data);
    Reply reply = channel_.transmit(command);
    BelgiumEidSmartCardReplyValidator::validateSignReply(command, reply);
    return std::move(reply.first);
}

const ByteBuffer& BelgiumEidSmartCard::readFile(EidFile file)
{
    ByteBuffer& cache = caches_[static_cast<std::size_t>(file)];
    // The reference returned points into this object's cache, so it must not be used after the
    // object is destroyed.
    if (cache.empty()) {
        const EidFileLocation location = location_of(file);
        selectDedicatedFile(location.dedicatedFile);
        if (currentElementaryFile_ != location.elementaryFile) {
            selectFile(location.elementaryFile);
            currentElementaryFile_ = location.elementaryFile;
        }
        cache = readBinary();
    }
    return cache;
}

}  // namespace beid::smartcard
