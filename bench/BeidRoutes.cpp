// beid-routes [rounds]: the running service's eID routes on one virtual eID card. A read of all
// items over HTTPS (GET v1/plugins/beid/<reader id>) against the same reads in this process
// through the card mapping, and the answer of an empty reader against GET /v2: the poll waits
// for no card, so "Card not present" should come within 10 ms more than the bare request
// (default 20 rounds each, alternating).

#include "EidCardReads.hpp"
#include "readerapi/pcsc/PCSCReaderProvider.hpp"
#include "support/EidCardModel.hpp"
#include "support/PcscRig.hpp"
#include "support/ServiceProcess.hpp"
#include "support/TlsConnection.hpp"
#include "vek/reader/ReaderId.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// The time of one request, whose answer must have the status and contain `expected`.
Clock::duration timed_get(orv::test::TlsConnection& connection, const std::string& path, int status,
                          const std::string& expected)
{
    const auto start = Clock::now();
    const auto reply = connection.get(path);
    const auto took = Clock::now() - start;
    if (reply.status != status || reply.body.find(expected) == std::string::npos) {
        throw std::runtime_error(path + " answered " + std::to_string(reply.status) + " " + reply.body);
    }
    return took;
}

double milliseconds(Clock::duration total, int rounds)
{
    return std::chrono::duration<double, std::milli>(total).count() / rounds;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const int rounds = argc > 1 ? std::stoi(argv[1]) : 20;
        if (rounds <= 0) {
            std::cerr << "usage: beid-routes [rounds]\n";
            return 2;
        }
        orv::test::PcscRig rig;
        orv::test::VirtualCard card(std::make_shared<orv::test::EidCardModel>());
        rig.insert(card, rig.reader(0));
        readerapi::pcsc::registerPCSCReaderProvider();
        const std::string reader = rig.reader(0).name;

        orv::test::ServiceProcess service(ORV_VEK_SERVICE_PATH);
        service.start();
        orv::test::TlsConnection connection(service.port(), service.certificatePem(), std::chrono::seconds(30));
        const std::string all = "/v1/plugins/beid/" + orv::vek::reader::make_reader_id(reader);
        const std::string empty = "/v1/plugins/beid/" + orv::vek::reader::make_reader_id(rig.reader(1).name) + "/rn";
        const std::string read_all_answer = "\"non_repudiation_certificate\"";
        const std::string not_present = "\"code\":101";

        // Warm both paths up.
        timed_get(connection, all, 200, read_all_answer);
        orv::bench::read_every_eid_file(reader);

        Clock::duration routeTime{};
        Clock::duration mappingTime{};
        Clock::duration emptyTime{};
        Clock::duration bareTime{};
        for (int round = 0; round < rounds; ++round) {
            const auto mapping = [&] {
                const auto start = Clock::now();
                orv::bench::read_every_eid_file(reader);
                mappingTime += Clock::now() - start;
            };
            if (round % 2 == 0) {
                routeTime += timed_get(connection, all, 200, read_all_answer);
                mapping();
                emptyTime += timed_get(connection, empty, 412, not_present);
                bareTime += timed_get(connection, "/v2", 200, "\"success\"");
            } else {
                mapping();
                routeTime += timed_get(connection, all, 200, read_all_answer);
                bareTime += timed_get(connection, "/v2", 200, "\"success\"");
                emptyTime += timed_get(connection, empty, 412, not_present);
            }
        }
        std::printf("read of all items, route:   %8.2f ms per request (%d rounds)\n", milliseconds(routeTime, rounds),
                    rounds);
        std::printf("same reads, card mapping:   %8.2f ms per round\n", milliseconds(mappingTime, rounds));
        std::printf("empty reader, route:        %8.2f ms per request\n", milliseconds(emptyTime, rounds));
        std::printf("GET /v2:                    %8.2f ms per request\n", milliseconds(bareTime, rounds));
        std::printf("empty reader beyond GET /v2: %7.2f ms (target: under 10)\n",
                    milliseconds(emptyTime, rounds) - milliseconds(bareTime, rounds));
#ifndef NDEBUG
        std::printf("(a build without optimisation: the times of a Release build tell the target)\n");
#endif
        if (service.stop() != 0) {
            throw std::runtime_error("the service did not stop cleanly");
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "beid-routes: " << e.what() << "\n";
        return 1;
    }
}
