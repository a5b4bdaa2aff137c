// eid-card-reading [rounds]: on one virtual eID card, reads the identity and address records,
// their signatures, the photo and the five certificates through the card mapping, and replays
// the same APDUs through raw SCardTransmit; each round on a new connection and transaction
// (default 50 rounds each). Prints both APDU counts (equal), both times and their ratio; the
// mapping should stay within 1.2 times raw PC/SC.

#include "beid/mapping/BasicBelgiumEidCard.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "readerapi/pcsc/PCSCReaderProvider.hpp"
#include "support/EidCardModel.hpp"
#include "support/PcscRig.hpp"
#include "support/RawPcscConnection.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using framework::memory::ByteBuffer;
using Clock = std::chrono::steady_clock;

// One round through the mapping: every file a page reads, parsed as the service parses it.
void read_through_mapping(const std::string& reader)
{
    beid::mapping::BelgiumEidCard card(
        readerapi::CardReaderFactory::createCardReader(reader).poll(std::chrono::milliseconds(0)));
    card.readRnData();
    card.readRnDataSignature();
    card.readAddressData();
    card.readAddressDataSignature();
    card.readPhoto();
    card.readRrnCertificate();
    card.readRootCertificate();
    card.readCitizenCertificate();
    card.readAuthenticationCertificate();
    card.readNonRepudiationCertificate();
}

// The same commands straight on pcsc-lite, each answer checked for a status word the mapping
// accepts.
void replay_raw(const std::string& reader, const std::vector<ByteBuffer>& commands)
{
    orv::test::RawPcscConnection raw(reader);
    raw.beginTransaction();
    for (const auto& command : commands) {
        const ByteBuffer answer = raw.transmit(command);
        if (answer.size() < 2 || (answer[answer.size() - 2] != 0x90 && answer[answer.size() - 2] != 0x6C &&
                                  answer[answer.size() - 2] != 0x6B)) {
            throw std::runtime_error("raw replay: unexpected answer " + answer.toHexString());
        }
    }
    raw.endTransaction();
}

// The time one round takes.
template <class Round>
Clock::duration time_of(Round round)
{
    const auto start = Clock::now();
    round();
    return Clock::now() - start;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const int rounds = argc > 1 ? std::stoi(argv[1]) : 50;
        if (rounds <= 0) {
            std::cerr << "usage: eid-card-reading [rounds]\n";
            return 2;
        }
        orv::test::PcscRig rig;
        orv::test::VirtualCard card(std::make_shared<orv::test::EidCardModel>());
        rig.insert(card, rig.reader());
        readerapi::pcsc::registerPCSCReaderProvider();
        const std::string reader = rig.reader().name;

        // The first round tells the APDUs of one round and warms both paths up.
        read_through_mapping(reader);
        const std::vector<ByteBuffer> commands = card.receivedApdus();
        replay_raw(reader, commands);

        // Rounds alternate, and which path goes first changes every round, so that a change
        // of load on the machine falls on both alike.
        Clock::duration mappingTime{};
        Clock::duration rawTime{};
        std::size_t mappingApdus = 0;
        std::size_t rawApdus = 0;
        const auto mapping = [&] {
            card.clearReceived();
            mappingTime += time_of([&] { read_through_mapping(reader); });
            mappingApdus += card.receivedApdus().size();
        };
        const auto raw = [&] {
            card.clearReceived();
            rawTime += time_of([&] { replay_raw(reader, commands); });
            rawApdus += card.receivedApdus().size();
        };
        for (int round = 0; round < rounds; ++round) {
            if (round % 2 == 0) {
                mapping();
                raw();
            } else {
                raw();
                mapping();
            }
        }
        if (mappingApdus != rawApdus || mappingApdus != commands.size() * static_cast<std::size_t>(rounds)) {
            throw std::runtime_error("the two paths sent different numbers of APDUs");
        }
        const double mappingSeconds = std::chrono::duration<double>(mappingTime).count();
        const double rawSeconds = std::chrono::duration<double>(rawTime).count();
        std::printf("APDUs per round:       %zu\n", commands.size());
        std::printf("card mapping:          %8.3f s for %d rounds, %zu APDUs\n", mappingSeconds, rounds, mappingApdus);
        std::printf("raw SCardTransmit:     %8.3f s for %d rounds, %zu APDUs\n", rawSeconds, rounds, rawApdus);
        std::printf("ratio mapping/raw:     %8.3f (target: at most 1.2)\n", mappingSeconds / rawSeconds);
#ifndef NDEBUG
        std::printf("(a build without optimisation: the times of a Release build tell the target)\n");
#endif
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "eid-card-reading: " << e.what() << "\n";
        return 1;
    }
}
