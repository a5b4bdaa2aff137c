// readerapi-round-trip [count]: case-4 APDUs through the reader-API container's "apdu" route in
// the running service (a session id, keep-alive HTTPS), against raw SCardTransmit on the same
// cards, in one run: one reader, then 16 readers at once (8 vpcd entries, the 16 readers that
// pcsc-lite 1.9.9 lists at most), `count` APDUs per reader (default 300). Prints the time per
// APDU, the overhead per APDU and the ratio at 1 and 16, and each path's speed-up from 1 to 16.
// Target: no errors, and the route's speed-up at least half the raw path's (nothing shared
// across readers holds the route back).

#include "ReaderApiService.hpp"

#include "support/RawPcscConnection.hpp"
#include "support/ScriptedCard.hpp"
#include "support/VirtualCard.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using framework::memory::ByteBuffer;
using Clock = std::chrono::steady_clock;

constexpr std::size_t readers = 2 * orv::test::PcscRig::max_vpcd_entries;
const ByteBuffer atr = ByteBuffer::fromHexString("3B9813400AA503010101AD1311");
// INTERNAL AUTHENTICATE with 16 bytes of challenge, and the card's 16 bytes of answer.
const ByteBuffer challenge = ByteBuffer::fromHexString("01020304050607080910111213141516");
const ByteBuffer command = ByteBuffer::fromHexString("008800001001020304050607080910111213141516").append(0x00);
const ByteBuffer answer = ByteBuffer::fromHexString("0102030405060708090A0B0C0D0E0F109000");

// One worker per reader, all started together; the wall time until the last is done. Each
// worker's failure is counted, not thrown.
double timed(std::size_t workers, const std::function<void(std::size_t)>& work, std::atomic<int>& errors)
{
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (std::size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            try {
                work(w);
            } catch (const std::exception& e) {
                std::cerr << "reader " << w << ": " << e.what() << "\n";
                ++errors;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const int count = argc > 1 ? std::stoi(argv[1]) : 300;
        if (count <= 0) {
            std::cerr << "usage: readerapi-round-trip [count]\n";
            return 2;
        }
        orv::test::ReaderApiService world("Virtual PCD", orv::test::PcscRig::max_vpcd_entries);
        std::vector<std::unique_ptr<orv::test::VirtualCard>> cards;
        for (std::size_t r = 0; r < readers; ++r) {
            auto model = std::make_shared<orv::test::ScriptedCard>(atr);
            model->answer(command, answer);
            cards.push_back(std::make_unique<orv::test::VirtualCard>(model));
            world.rig.insert(*cards.back(), world.rig.reader(r));
        }
        world.start();

        std::atomic<int> errors{0};
        std::atomic<long> wrong{0};
        const std::string body =
            R"({"cla":"00","ins":"88","p1":"00","p2":"00","data":")" + challenge.toHexString() + R"(","le":"00"})";
        const std::string expected = answer.substr(0, answer.size() - 2).toHexString();

        // The route: a page per reader with its own connection and session.
        std::vector<std::unique_ptr<orv::test::ReaderApiPage>> pages;
        std::vector<std::string> targets;
        for (std::size_t r = 0; r < readers; ++r) {
            pages.push_back(std::make_unique<orv::test::ReaderApiPage>(world.service));
            const auto opened = pages.back()->post(world.path(world.rig.reader(r).name, "open-session"),
                                                   web::json::value::parse(R"({"timeout":0})"));
            if (opened.status != 200) {
                throw std::runtime_error("open-session: " + opened.body.serialize());
            }
            targets.push_back(world.path(world.rig.reader(r).name, "apdu", "session-id=" + opened.data().as_string()));
        }
        const auto route = [&](std::size_t r, int n) {
            for (int i = 0; i < n; ++i) {
                const auto reply = pages[r]->post(targets[r], body);
                if (reply.status != 200 || reply.data().at("rx").as_string() != expected ||
                    reply.data().at("sw").as_string() != "9000") {
                    ++wrong;
                }
            }
        };
        // The raw path: another application's connection per reader.
        std::vector<std::unique_ptr<orv::test::RawPcscConnection>> raws;
        for (std::size_t r = 0; r < readers; ++r) {
            raws.push_back(std::make_unique<orv::test::RawPcscConnection>(world.rig.reader(r).name));
        }
        const auto raw = [&](std::size_t r, int n) {
            for (int i = 0; i < n; ++i) {
                if (raws[r]->transmit(command) != answer) {
                    ++wrong;
                }
            }
        };

        // A warm-up of each, then each measure.
        timed(readers, [&](std::size_t r) { route(r, count / 10 + 1); }, errors);
        timed(readers, [&](std::size_t r) { raw(r, count / 10 + 1); }, errors);
        const double route1 = timed(1, [&](std::size_t r) { route(r, count); }, errors);
        const double raw1 = timed(1, [&](std::size_t r) { raw(r, count); }, errors);
        const double route16 = timed(readers, [&](std::size_t r) { route(r, count); }, errors);
        const double raw16 = timed(readers, [&](std::size_t r) { raw(r, count); }, errors);

        const auto perApdu = [&](double seconds, std::size_t workers) { return 1e6 * seconds / (count * workers); };
        std::printf("%d case-4 APDUs per reader\n", count);
        std::printf("                     per APDU (us)   route overhead (us)   route/raw time\n");
        std::printf("1 reader   route     %10.1f\n", perApdu(route1, 1));
        std::printf("1 reader   raw       %10.1f       %10.1f            %8.2f\n", perApdu(raw1, 1),
                    perApdu(route1, 1) - perApdu(raw1, 1), route1 / raw1);
        std::printf("%zu readers route     %10.1f\n", readers, perApdu(route16, readers));
        std::printf("%zu readers raw       %10.1f       %10.1f            %8.2f\n", readers, perApdu(raw16, readers),
                    perApdu(route16, readers) - perApdu(raw16, readers), route16 / raw16);
        const double routeSpeedUp = perApdu(route1, 1) / perApdu(route16, readers);
        const double rawSpeedUp = perApdu(raw1, 1) / perApdu(raw16, readers);
        std::printf("speed-up 1 -> %zu: route %.2f, raw %.2f (target: route >= %.2f)\n", readers, routeSpeedUp,
                    rawSpeedUp, rawSpeedUp / 2);
        std::printf("errors: %d, wrong answers: %ld\n", errors.load(), wrong.load());
#ifndef NDEBUG
        std::printf("(a build without optimisation: the figures of a Release build tell the target)\n");
#endif
        world.service.stop();
        return errors == 0 && wrong == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "readerapi-round-trip: " << e.what() << "\n";
        return 1;
    }
}
