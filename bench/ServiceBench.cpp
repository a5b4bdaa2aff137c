// Load on the running service: requests per second, latency percentiles, errors and resident
// memory at 1 and 64 concurrent keep-alive connections. Starts the service itself, in temporary
// folders on a free port.
#include "support/TlsConnection.hpp"

#include "support/PcscRig.hpp"
#include "support/ScriptedCard.hpp"
#include "support/ServiceProcess.hpp"
#include "support/VirtualCard.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using orv::test::TlsConnection;

struct Figures {
    std::string path;
    int connections = 0;
    int requests = 0;
    int errors = 0;
    double seconds = 0;
    double p50 = 0;
    double p99 = 0;
};

long resident_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

double percentile(std::vector<double>& values, double fraction)
{
    if (values.empty()) {
        return 0;
    }
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

// `requests` GETs of `path`, shared by `connections` threads with one keep-alive connection each.
// A failed request counts as an error and its thread opens a new connection.
Figures drive(int port, const std::string& certificate, const std::string& path, int connections, int requests)
{
    std::atomic<int> next{0};
    std::atomic<int> errors{0};
    std::mutex merge;
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(requests));
    const auto begin = clock_type::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < connections; ++t) {
        threads.emplace_back([&] {
            std::vector<double> mine;
            std::unique_ptr<TlsConnection> connection;
            while (next.fetch_add(1) < requests) {
                const auto start = clock_type::now();
                try {
                    if (!connection) {
                        connection = std::make_unique<TlsConnection>(port, certificate, std::chrono::seconds(30));
                    }
                    const auto reply = connection->get(path);
                    if (reply.status != 200) {
                        ++errors;
                    }
                } catch (const std::exception&) {
                    ++errors;
                    connection.reset();
                }
                mine.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
            }
            std::lock_guard<std::mutex> lock(merge);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    Figures figures;
    figures.path = path;
    figures.connections = connections;
    figures.requests = requests;
    figures.errors = errors;
    figures.seconds = std::chrono::duration<double>(clock_type::now() - begin).count();
    figures.p50 = percentile(latencies, 0.50);
    figures.p99 = percentile(latencies, 0.99);
    return figures;
}

void print(const Figures& f)
{
    std::printf("%-20s %5d %8d %10.0f %9.2f %9.2f %7d\n", f.path.c_str(), f.connections, f.requests,
                f.requests / f.seconds, f.p50, f.p99, f.errors);
}

int arg_or(int argc, char** argv, int index, int fallback)
{
    return argc > index ? std::atoi(argv[index]) : fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    // service-load [requests per run] [warm-up requests] [rounds]: by default 1,000 requests of
    // warm-up, then one round of four runs of 4,750, 20,000 in all. More rounds repeat the four
    // runs and print the resident memory after each, to tell a leak (steady growth) from the
    // allocator reaching its working set (growth that levels off).
    const int perRun = arg_or(argc, argv, 1, 4750);
    const int warmup = arg_or(argc, argv, 2, 1000);
    const int rounds = arg_or(argc, argv, 3, 1);
    if (perRun <= 0 || warmup < 2 || rounds < 1) {
        std::cerr << "usage: service-load [requests per run] [warm-up requests] [rounds]\n";
        return 2;
    }
    // A connection the service closed (or a service that ended) is an error of that request, not
    // the end of the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        // The rig's pcscd is the one the service reaches (its socket is in this environment).
        orv::test::PcscRig rig;
        orv::test::VirtualCard card(std::make_shared<orv::test::ScriptedCard>(
            framework::memory::ByteBuffer::fromHexString("3B9813400AA503010101AD1311")));
        rig.insert(card, rig.reader());

        // $ORV_BENCH_SERVICE names another program to start, e.g. a wrapper that runs the service
        // under a debugger.
        const char* program = std::getenv("ORV_BENCH_SERVICE");
        orv::test::ServiceProcess service(program != nullptr ? program : ORV_VEK_SERVICE_PATH);
        service.start();
        const std::string certificate = service.certificatePem();
        const long rssStart = resident_kib(service.pid());

        // The warm-up runs at the highest concurrency on both paths, so that the HTTP library's
        // threads and connections exist before memory is compared.
        const auto first = drive(service.port(), certificate, "/v2", 64, warmup / 2);
        const auto firstCards = drive(service.port(), certificate, "/v2/card-readers", 64, warmup - warmup / 2);
        const long rssWarm = resident_kib(service.pid());

        int total = first.requests + firstCards.requests;
        int errors = first.errors + firstCards.errors;
        const auto growth = [](long from, long to) {
            return from > 0 ? 100.0 * static_cast<double>(to - from) / static_cast<double>(from) : 0;
        };
        std::printf("%-20s %5s %8s %10s %9s %9s %7s\n", "path", "conns", "requests", "req/s", "p50 ms", "p99 ms",
                    "errors");
        long rssEnd = rssWarm;
        long rssFirstRound = rssWarm;
        int totalFirstRound = total;
        for (int round = 1; round <= rounds; ++round) {
            for (const std::string path : {"/v2", "/v2/card-readers"}) {
                for (const int connections : {1, 64}) {
                    const auto figures = drive(service.port(), certificate, path, connections, perRun);
                    print(figures);
                    total += figures.requests;
                    errors += figures.errors;
                }
            }
            rssEnd = resident_kib(service.pid());
            if (round == 1) {
                rssFirstRound = rssEnd;
                totalFirstRound = total;
            }
            if (rounds > 1) {
                std::printf("round %d: resident memory %ld KiB after %d requests (%+.1f%%)\n", round, rssEnd, total,
                            growth(rssWarm, rssEnd));
            }
        }
        const double firstRoundGrowth = growth(rssWarm, rssFirstRound);
        std::printf("resident memory: %ld KiB at start, %ld KiB after the first %d requests, %ld KiB after %d "
                    "(%+.1f%%)\n",
                    rssStart, rssWarm, first.requests + firstCards.requests, rssFirstRound, totalFirstRound, firstRoundGrowth);
        if (rounds > 1) {
            std::printf("resident memory after round %d: %ld KiB (%+.1f%% over round 1)\n", rounds, rssEnd,
                        growth(rssFirstRound, rssEnd));
        }
        const auto code = service.stop();
        std::printf("errors: %d (target 0); memory growth %s the 10%% target; service exit code: %d\n", errors,
                    firstRoundGrowth <= 10.0 ? "within" : "over", code.value_or(-1));
        return errors == 0 && code == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "benchmark failed: " << e.what() << std::endl;
        return 2;
    }
}
