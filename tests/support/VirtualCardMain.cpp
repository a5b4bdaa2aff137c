// orv-virtual-card: a scripted card in a vpcd reader, for trying the service by hand.
//
//   orv-virtual-card [--port 35963] [--atr HEX] [--answer COMMAND=RESPONSE]...
//                    [--chained COMMAND=DATA]... [--otherwise RESPONSE]
//                    [--mute | --silent | --answer-delay MS]
//
// --mute never gives the ATR, --silent never answers a command APDU, --answer-delay answers
// each command APDU after MS milliseconds. The card is inserted at start and removed at SIGINT
// or SIGTERM; the APDUs it receives are printed as they arrive.

#include "support/ScriptedCard.hpp"
#include "support/VirtualCard.hpp"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using framework::memory::ByteBuffer;

// A type that a signal handler may write. The handler only sets this flag and leaves printing and
// removal to the loop in main().
volatile sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

// Splits at the first equals sign: "00A40400=9000" gives the bytes 00 A4 04 00 and 90 00. Text
// without one throws, which main() reports with exit code 1, while a wrong option prints the usage
// and gives 2.
std::pair<ByteBuffer, ByteBuffer> pairOf(const std::string& text)
{
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
        throw std::invalid_argument("expected COMMAND=RESPONSE, got " + text);
    }
    return {ByteBuffer::fromHexString(text.substr(0, equals)), ByteBuffer::fromHexString(text.substr(equals + 1))};
}

int usage()
{
    std::cerr << "usage: orv-virtual-card [--port N] [--atr HEX] [--answer COMMAND=RESPONSE]...\n"
                 "                        [--chained COMMAND=DATA]... [--otherwise RESPONSE]\n"
                 "                        [--mute | --silent | --answer-delay MS]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        unsigned long port = 35963;
        auto card = std::make_shared<orv::test::ScriptedCard>(ByteBuffer::fromHexString("3B8080010101"));
        // Each of the three conduct options replaces this value as a whole, so they do not combine
        // and the last one given wins.
        orv::test::CardConduct conduct;
        for (int i = 1; i < argc; ++i) {
            const std::string option = argv[i];
            if (option == "--mute") {
                conduct = orv::test::CardConduct::mute();
                continue;
            }
            if (option == "--silent") {
                conduct = orv::test::CardConduct::silent();
                continue;
            }
            // The options below take a value, so one that comes last without it ends in the usage
            // text. An unknown option in last place ends here too.
            if (i + 1 >= argc) {
                return usage();
            }
            const std::string value = argv[++i];
            if (option == "--port") {
                port = std::stoul(value);
            } else if (option == "--atr") {
                card->setAtr(ByteBuffer::fromHexString(value));
            } else if (option == "--answer") {
                auto [command, response] = pairOf(value);
                card->answer(command, std::move(response));
            } else if (option == "--chained") {
                auto [command, data] = pairOf(value);
                card->answerChained(command, std::move(data));
            } else if (option == "--answer-delay") {
                conduct = orv::test::CardConduct::slow(std::chrono::milliseconds(std::stoul(value)));
            } else if (option == "--otherwise") {
                card->otherwise(ByteBuffer::fromHexString(value));
            } else {
                return usage();
            }
        }
        // Checked before the cast to 16 bits, which would turn 65537 into port 1.
        if (port == 0 || port > 65535) {
            return usage();
        }

        ::signal(SIGINT, requestStop);
        ::signal(SIGTERM, requestStop);
        // The signal handlers are already installed, so a signal that arrives once the card is
        // inserted still leads to remove() below.
        orv::test::VirtualCard virtualCard(card, conduct);
        virtualCard.insert(static_cast<std::uint16_t>(port));
        std::cout << "inserted on port " << port << std::endl;
        // How many APDUs are printed already. receivedApdus() returns the whole list each time and
        // nothing here clears it, so this index stays valid from one round to the next.
        std::size_t shown = 0;
        // Ends on a signal, or when the model or vpcd ends the connection; both ways lead to exit
        // code 0.
        while (!stopRequested && virtualCard.isInserted()) {
            const auto received = virtualCard.receivedApdus();
            for (; shown < received.size(); ++shown) {
                std::cout << ">> " << received[shown].toHexString() << std::endl;
            }
            // The handler does not wake this sleep, so a stop can take up to 50 ms to be noticed.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        virtualCard.remove();
        std::cout << "removed" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "orv-virtual-card: " << e.what() << "\n";
        return 1;
    }
}
