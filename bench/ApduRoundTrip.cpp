// apdu-round-trip [count]: APDU round trips on one virtual card, through ApduCardChannel and
// through raw SCardTransmit, in one run (default 1000 case-4 APDUs each). Prints both rates
// and their ratio; the APDU layer should stay within 10% of raw PC/SC.

#include "framework/card/protocol/ApduCardChannel.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "readerapi/pcsc/PCSCReaderProvider.hpp"
#include "support/PcscRig.hpp"
#include "support/RawPcscConnection.hpp"
#include "support/ScriptedCard.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

using framework::memory::ByteBuffer;
using Clock = std::chrono::steady_clock;

// The card's answer to INTERNAL AUTHENTICATE with 16 bytes of challenge.
const ByteBuffer data = ByteBuffer::fromHexString("0102030405060708090A0B0C0D0E0F10");

template <class Send>
Clock::duration timed(int count, Send send)
{
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        send();
    }
    return Clock::now() - start;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const int count = argc > 1 ? std::stoi(argv[1]) : 1000;
        if (count <= 0) {
            std::cerr << "usage: apdu-round-trip [count]\n";
            return 2;
        }
        using namespace framework::card::protocol;
        const Apdu<case4> command(0x00, 0x88, 0x00, 0x00, ByteBuffer::fromHexString("01020304050607080910111213141516"),
                                  0x00);
        const ByteBuffer apdu(command.data(), command.size());

        orv::test::PcscRig rig;
        auto model = std::make_shared<orv::test::ScriptedCard>(ByteBuffer::fromHexString("3B9813400AA503010101AD1311"));
        model->answer(apdu, ByteBuffer(data).append(0x90).append(0x00));
        orv::test::VirtualCard card(model);
        rig.insert(card, rig.reader());
        readerapi::pcsc::registerPCSCReaderProvider();
        const std::string reader = rig.reader().name;

        orv::test::RawPcscConnection raw(reader);
        ApduCardChannel channel(readerapi::CardReaderFactory::createCardReader(reader).poll(std::chrono::milliseconds(0)));
        const auto sendRaw = [&] { raw.transmit(apdu); };
        const auto sendLayer = [&] {
            if (channel.transmit(command).getStatusWord() != 0x9000) {
                throw std::runtime_error("unexpected status word");
            }
        };

        // A warm-up, then both in alternating blocks, so that a load change on the machine
        // falls on both alike.
        timed(count / 10 + 1, sendRaw);
        timed(count / 10 + 1, sendLayer);
        constexpr int blocks = 50;
        Clock::duration rawTime{};
        Clock::duration layerTime{};
        for (int block = 0; block < blocks; ++block) {
            const int size = count / blocks + (block < count % blocks ? 1 : 0);
            // Which goes first changes from block to block, so that neither gains from its place.
            if (block % 2 == 0) {
                rawTime += timed(size, sendRaw);
                layerTime += timed(size, sendLayer);
            } else {
                layerTime += timed(size, sendLayer);
                rawTime += timed(size, sendRaw);
            }
        }
        const double rawRate = count / std::chrono::duration<double>(rawTime).count();
        const double layerRate = count / std::chrono::duration<double>(layerTime).count();

        std::printf("raw SCardTransmit:  %8.0f APDUs/s (%d case-4 APDUs)\n", rawRate, count);
        std::printf("ApduCardChannel:    %8.0f APDUs/s (%d case-4 APDUs)\n", layerRate, count);
        std::printf("ratio layer/raw:    %8.3f\n", layerRate / rawRate);
#ifndef NDEBUG
        std::printf("(a build without optimisation: the rates of a Release build tell the target)\n");
#endif
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "apdu-round-trip: " << e.what() << "\n";
        return 1;
    }
}
