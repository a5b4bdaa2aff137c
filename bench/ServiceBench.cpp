// Load on the running service beside a bare Boost.Beast HTTPS server that answers GET /v2 with the
// same bytes: requests per second, latency percentiles, errors and their ratio at 1 and 64
// keep-alive connections and with a new connection per request; GET /v2/card-readers at 1 and 64
// keep-alive connections beside the raw PC/SC sequence a minimal client needs for the same answer
// (1 and 8 clients); the service's resident memory; and the keep-alive figures again after the
// hostile clients. Starts the service itself, in temporary folders on a free port, with Debian's
// known-card list.
#include "BareBeastServer.hpp"
#include "RawPcscSequence.hpp"
#include "ServiceTlsKey.hpp"
#include "TlsLoad.hpp"

#include "support/HostileClients.hpp"
#include "support/PcscRig.hpp"
#include "support/RawPcscConnection.hpp"
#include "support/ScriptedCard.hpp"
#include "support/ServiceProcess.hpp"
#include "support/TempFolder.hpp"
#include "support/TlsConnection.hpp"
#include "support/VirtualCard.hpp"
#include "vek/reader/ReaderId.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using orv::bench::ConnectionUse;
using orv::bench::LoadFigures;
using orv::bench::LoadTarget;

constexpr int many_connections = 64;
// The parallel client processes of the raw PC/SC sequence beside the card route at many connections.
constexpr int raw_clients = 8;

// The command of another application on reader 1, and how long the card there takes over it.
const framework::memory::ByteBuffer slow_command = framework::memory::ByteBuffer::fromHexString("00A4040C07A0000001770101");
constexpr std::chrono::milliseconds slow_command_time{1000};
constexpr char known_card_list[] = "/usr/share/pcsc/smartcard_list.txt";
// The service reads its known-card list under this name beside its own program.
constexpr char service_card_list_name[] = "smartcard_list.txt";

// The ATR patterns of a known-card list: its lines that are neither descriptions (a tab first),
// comments nor empty.
int card_patterns(const std::filesystem::path& list)
{
    std::ifstream in(list);
    int patterns = 0;
    for (std::string line; std::getline(in, line);) {
        patterns += !line.empty() && line[0] != '\t' && line[0] != '#' ? 1 : 0;
    }
    return patterns;
}

// The program to start as the service. $ORV_BENCH_SERVICE names another one, e.g. a wrapper that
// runs the service under a debugger, started as it is. Otherwise the built program is copied into
// `folder` beside Debian's known-card list, where the service looks for it; without the list the
// built program runs as it is, without one.
std::string service_program(const orv::test::TempFolder& folder)
{
    if (const char* program = std::getenv("ORV_BENCH_SERVICE")) {
        std::printf("known-card list: the one beside %s, if any\n", program);
        return program;
    }
    if (!std::filesystem::exists(known_card_list)) {
        std::printf("known-card list: %s is missing (package pcsc-tools); the service runs without one\n",
                    known_card_list);
        return ORV_VEK_SERVICE_PATH;
    }
    const auto program = folder / "vek-service";
    std::filesystem::copy_file(ORV_VEK_SERVICE_PATH, program);
    std::filesystem::copy_file(known_card_list, folder / service_card_list_name);
    std::printf("known-card list: %s, %d ATR patterns, beside a copy of the service's program\n", known_card_list,
                card_patterns(known_card_list));
    return program.string();
}

// The threads of a process (/proc/<pid>/status), -1 when it does not run.
long thread_count(pid_t pid)
{
    const std::string field = "Threads:";
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(field.size()));
        }
    }
    return -1;
}

double change_percent(double from, double to)
{
    return from > 0 ? 100.0 * (to - from) / from : 0;
}

struct Column {
    std::string path;
    ConnectionUse use;
    int connections;
    // The least service/bare ratio; 0 for a path the bare server does not serve.
    double target;
    // Requests per server, in units of the command line's "requests per column".
    int scale;

    std::string name() const
    {
        return path + (use == ConnectionUse::keep_alive ? " keep-alive x" : " new conn x") +
               std::to_string(connections);
    }
};

// The columns of many connections run longer, so that each connection sends enough requests; the
// card-readers columns wait on the card, about 15 ms a request.
const std::vector<Column> compared_columns = {
    {"/v2", ConnectionUse::keep_alive, 1, 0.7, 1},
    {"/v2", ConnectionUse::keep_alive, many_connections, 0.5, 8},
    {"/v2", ConnectionUse::new_per_request, 1, 0.7, 1},
    {"/v2", ConnectionUse::new_per_request, many_connections, 0.7, 8},
};
const std::vector<Column> service_columns = {
    {"/v2/card-readers", ConnectionUse::keep_alive, 1, 0, 1},
    {"/v2/card-readers", ConnectionUse::keep_alive, many_connections, 0, 1},
};

struct Compared {
    LoadFigures service;
    LoadFigures bare;
    double ratio() const { return bare.rate() > 0 ? service.rate() / bare.rate() : 0; }
};

// The two servers take turns (service, bare, bare, service) so that neither gains from its place
// while the machine's load changes.
Compared compare(const LoadTarget& service, const LoadTarget& bare, const Column& column, int requests)
{
    Compared result;
    requests *= column.scale;
    const auto run = [&](const LoadTarget& target, LoadFigures& figures, int share) {
        figures.add(drive(target, column.path, column.use, column.connections, share));
    };
    const int first = requests / 2;
    run(service, result.service, first);
    run(bare, result.bare, first);
    run(bare, result.bare, requests - first);
    run(service, result.service, requests - first);
    return result;
}

void print_header()
{
    std::printf("%-30s %-8s %8s %9s %8s %8s %7s %8s\n", "column", "server", "requests", "req/s", "p50 ms", "p99 ms",
                "errors", "resumed");
}

void print_row(const std::string& column, const char* server, const LoadFigures& f, ConnectionUse use)
{
    const std::string resumed = use == ConnectionUse::keep_alive ? "-" : std::to_string(f.resumed);
    std::printf("%-30s %-8s %8d %9.0f %8.2f %8.2f %7d %8s\n", column.c_str(), server, f.requests, f.rate(),
                f.percentile(0.5), f.percentile(0.99), f.errors, resumed.c_str());
}

// Runs a column on both servers and prints it.
Compared run_compared(const LoadTarget& service, const LoadTarget& bare, const Column& column, int requests)
{
    const auto result = compare(service, bare, column, requests);
    print_row(column.name(), "service", result.service, column.use);
    print_row("", "bare", result.bare, column.use);
    return result;
}

// The targets and whether each was met, printed together at the end.
struct Verdicts {
    std::vector<std::pair<std::string, bool>> items;

    void add(const std::string& what, bool met) { items.emplace_back(what, met); }
    void print() const
    {
        std::printf("targets:\n");
        for (const auto& [what, met] : items) {
            std::printf("  %-7s %s\n", met ? "met" : "MISSED", what.c_str());
        }
    }
};

std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The fast hostile-client table against the service.
void run_hostile_clients(const LoadTarget& service)
{
    const auto begin = std::chrono::steady_clock::now();
    const auto clients = orv::test::hostile_clients();
    int unsound = 0;
    for (const auto& client : clients) {
        try {
            client.run(service.port, service.certificatePem);
        } catch (const std::exception& e) {
            ++unsound;
            std::printf("hostile client \"%s\": %s\n", client.name.c_str(), e.what());
        }
    }
    std::printf("hostile clients: %zu run in %.1f s, %d answered other than a sound server must\n", clients.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), unsound);
}

// GET of reader 0's own route at one connection, first alone and then while another
// application's commands of slow_command_time each run one after another on reader 1; the
// change of the p50 in percent.
double run_beside_slow_commands(const LoadTarget& service, const orv::test::PcscRig& rig, int requests)
{
    const std::string path = "/v2/card-readers/" + orv::vek::reader::make_reader_id(rig.reader(0).name);
    const std::string name = path + " x1";
    const auto alone = drive(service, path, ConnectionUse::keep_alive, 1, requests);
    print_row(name, "service", alone, ConnectionUse::keep_alive);

    std::atomic<bool> done{false};
    std::atomic<int> commands{0};
    std::thread other([&] {
        orv::test::RawPcscConnection connection(rig.reader(1).name);
        while (!done) {
            connection.transmit(slow_command);
            ++commands;
        }
    });
    // The first command is under way before the requests start.
    std::this_thread::sleep_for(slow_command_time / 4);
    const auto beside = drive(service, path, ConnectionUse::keep_alive, 1, requests);
    done = true;
    other.join();
    print_row(name, "service", beside, ConnectionUse::keep_alive);
    const double change = change_percent(alone.percentile(0.5), beside.percentile(0.5));
    std::printf("%-30s during %d commands of %lld ms on reader 1 by another application: p50 %+.1f%% (target "
                "within 10%%)\n",
                "", commands.load(), static_cast<long long>(slow_command_time.count()), change);
    return change;
}

int arg_or(int argc, char** argv, int index, int fallback)
{
    return argc > index ? std::atoi(argv[index]) : fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    // service-load [requests per column] [warm-up requests] [requests before the memory reading]:
    // the service's resident memory after 1,000 GET /v2 at 64 connections (the warm-up) and after
    // 20,000, each time half on keep-alive connections and half on new ones; then
    // the columns, 3,000 requests per server each (8 times as many in the /v2 columns of 64
    // connections). A larger third figure tells a leak (steady growth) from the allocator reaching
    // its working set.
    const int perColumn = arg_or(argc, argv, 1, 3000);
    const int warmup = arg_or(argc, argv, 2, 1000);
    const int memoryRequests = arg_or(argc, argv, 3, 20000);
    if (perColumn < 2 || warmup < 2 || memoryRequests < 0) {
        std::cerr << "usage: service-load [requests per column] [warm-up requests] [requests before the memory "
                     "reading]\n";
        return 2;
    }
    // A connection the service closed (or a service that ended) is an error of that request, not
    // the end of the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        // The rig's pcscd is the one the service reaches (its socket is in this environment).
        orv::test::PcscRig rig;
        const orv::bench::RawPcscCard rawCard{rig.reader().name,
                                              framework::memory::ByteBuffer::fromHexString("3B9813400AA503010101AD1311")};
        orv::test::VirtualCard card(std::make_shared<orv::test::ScriptedCard>(rawCard.atr));
        rig.insert(card, rig.reader());
        // The other reader's card takes its time over every command.
        auto slowModel = std::make_shared<orv::test::ScriptedCard>(rawCard.atr);
        slowModel->answer(slow_command, framework::memory::ByteBuffer{0x90, 0x00});
        orv::test::VirtualCard slowCard(slowModel, orv::test::CardConduct::slow(slow_command_time));
        rig.insert(slowCard, rig.reader(1));

        const orv::test::TempFolder programFolder;
        orv::test::ServiceProcess service(service_program(programFolder));
        service.start();
        if (service.log().find("Smartcard list not found") != std::string::npos) {
            std::printf("known-card list: the service found none\n");
        }
        const LoadTarget serviceTarget{service.port(), service.certificatePem()};
        const long rssStart = service.residentKib();

        // The bare server serves the service's own certificate and key and its answer to GET /v2.
        const auto info =
            orv::test::TlsConnection(service.port(), serviceTarget.certificatePem, std::chrono::seconds(30)).get("/v2");
        if (info.status != 200) {
            throw std::runtime_error("GET /v2 answered " + std::to_string(info.status));
        }
        const auto contentType = info.headers.find("content-type");
        orv::bench::BareBeastServer bare(
            0, serviceTarget.certificatePem,
            orv::bench::service_private_key_pem(service.dataFolder() / "keys", serviceTarget.certificatePem),
            {"/v2", contentType != info.headers.end() ? contentType->second : "", info.body});
        const LoadTarget bareTarget{bare.port(), serviceTarget.certificatePem};
        std::printf("machine: %u cores; client: one thread per connection (1 and %d); bare Beast server: %d I/O "
                    "threads\n",
                    std::thread::hardware_concurrency(), many_connections, orv::bench::BareBeastServer::io_threads);
        std::printf("GET /v2: %zu body bytes, Content-Type \"%s\"; a new connection resumes the TLS session of its "
                    "thread's previous one when the server allows it, as a browser does (column \"resumed\")\n",
                    info.body.size(), contentType != info.headers.end() ? contentType->second.c_str() : "");
        const auto readers = orv::test::TlsConnection(service.port(), serviceTarget.certificatePem,
                                                      std::chrono::seconds(30))
                                 .get("/v2/card-readers");
        std::printf("GET /v2/card-readers: status %d, %zu body bytes: %s\n", readers.status, readers.body.size(),
                    readers.body.c_str());
        std::printf("raw PC/SC sequence on the same pcscd and card: establish a context, list the readers, connect "
                    "(shared, T0|T1), status and ATR, disconnect, release; a run counts as a request\n");
#ifndef NDEBUG
        std::printf("(a build without optimisation: the figures of a Release build tell the targets)\n");
#endif
        Verdicts verdicts;
        int errors = 0;
        int served = 1;
        const auto serve = [&](const LoadFigures& figures) {
            served += figures.requests + figures.untimed;
            errors += figures.errors;
        };

        // The warm-up runs at the highest concurrency and both ways the requests after it come, so
        // that the service's threads and its connections' state exist before memory is compared.
        const auto halfAndHalf = [&](int until) {
            serve(drive(serviceTarget, "/v2", ConnectionUse::keep_alive, many_connections, (until - served) / 2));
            // Less the untimed first request of each connection's thread.
            const int rest = std::max(1, until - served - many_connections);
            serve(drive(serviceTarget, "/v2", ConnectionUse::new_per_request, many_connections, rest));
        };
        halfAndHalf(warmup);
        drive(bareTarget, "/v2", ConnectionUse::keep_alive, many_connections, warmup);
        const long rssWarm = service.residentKib();
        const long threadsWarm = thread_count(service.pid());
        const int warmServed = served;
        if (served < memoryRequests) {
            halfAndHalf(memoryRequests);
        }
        const long rssServed = service.residentKib();
        const double memoryGrowth = change_percent(rssWarm, rssServed);
        std::printf("service: %ld threads after the warm-up; resident memory %ld KiB at start, %ld KiB after the "
                    "first %d GET /v2, %ld KiB after %d (%+.1f%%, target within 10%%)\n",
                    threadsWarm, rssStart, rssWarm, warmServed, rssServed, served, memoryGrowth);
        verdicts.add("resident memory from " + std::to_string(warmServed) + " to " + std::to_string(served) +
                         " GET /v2: " + format("%+.1f%%", memoryGrowth) + " within 10%",
                     memoryGrowth <= 10.0);

        print_header();
        std::vector<std::pair<Column, Compared>> keepAliveBefore;
        for (const auto& column : compared_columns) {
            const auto result = run_compared(serviceTarget, bareTarget, column, perColumn);
            std::printf("%-30s ratio service/bare %.3f (target >= %.1f)\n", "", result.ratio(), column.target);
            verdicts.add(column.name() + ": ratio " + format("%.3f", result.ratio()) +
                             format(" >= %.1f", column.target),
                         result.ratio() >= column.target);
            serve(result.service);
            errors += result.bare.errors;
            if (column.use == ConnectionUse::keep_alive) {
                keepAliveBefore.emplace_back(column, result);
            }
        }
        std::vector<LoadFigures> cardRoute;
        for (const auto& column : service_columns) {
            cardRoute.push_back(
                drive(serviceTarget, column.path, column.use, column.connections, perColumn * column.scale));
            print_row(column.name(), "service", cardRoute.back(), column.use);
            serve(cardRoute.back());
        }
        const double slowChange = run_beside_slow_commands(serviceTarget, rig, perColumn);
        verdicts.add("/v2/card-readers/<reader 0> x1 during slow commands on reader 1: p50 " +
                         format("%+.1f%%", slowChange) + ", within 10%",
                     slowChange <= 10.0);
        // A run of the raw sequence counts as a request; its rate is that of all its clients.
        const auto rawOne = orv::bench::run_raw_pcsc_sequence(rawCard, 1, perColumn);
        const auto rawMany = orv::bench::run_raw_pcsc_sequence(rawCard, raw_clients, perColumn);
        print_row("raw PC/SC sequence x1", "pcsc", rawOne, ConnectionUse::keep_alive);
        print_row("raw PC/SC sequence x" + std::to_string(raw_clients), "pcsc", rawMany, ConnectionUse::keep_alive);
        errors += rawOne.errors + rawMany.errors;
        const double none = std::numeric_limits<double>::infinity();
        const double latencyRatio =
            rawOne.percentile(0.5) > 0 ? cardRoute.front().percentile(0.5) / rawOne.percentile(0.5) : none;
        const double rateRatio = rawMany.rate() > 0 ? cardRoute.back().rate() / rawMany.rate() : 0;
        std::printf("%-30s x1: p50 card route/raw sequence %.3f (target <= 2); x%d: req/s card route/%d raw clients "
                    "%.3f (target >= 0.5)\n",
                    "", latencyRatio, many_connections, raw_clients, rateRatio);
        verdicts.add(service_columns.front().name() + ": p50 " + format("%.3f", latencyRatio) +
                         " times the raw PC/SC sequence's, within 2",
                     latencyRatio <= 2.0);
        verdicts.add(service_columns.back().name() + ": req/s " + format("%.3f", rateRatio) + " times that of " +
                         std::to_string(raw_clients) + " raw PC/SC clients, at least 0.5",
                     rateRatio >= 0.5);

        run_hostile_clients(serviceTarget);
        std::printf("keep-alive columns again, after the hostile clients:\n");
        print_header();
        for (const auto& [column, before] : keepAliveBefore) {
            const auto after = run_compared(serviceTarget, bareTarget, column, perColumn);
            const double change = change_percent(before.service.rate(), after.service.rate());
            // The target is the service's own figure; the bare server's change shows how much of it
            // is the machine's.
            const double ratioChange = change_percent(before.ratio(), after.ratio());
            std::printf("%-30s service against before: req/s %+.1f%% (target at most 10%% lower), p50 %+.1f%%, "
                        "p99 %+.1f%%; bare: req/s %+.1f%%; ratio service/bare %.2f, %+.1f%%\n",
                        "", change, change_percent(before.service.percentile(0.5), after.service.percentile(0.5)),
                        change_percent(before.service.percentile(0.99), after.service.percentile(0.99)),
                        change_percent(before.bare.rate(), after.bare.rate()), after.ratio(), ratioChange);
            verdicts.add(column.name() + " after the hostile clients: req/s " + format("%+.1f%%", change) +
                             " (ratio to bare " + format("%+.1f%%", ratioChange) + "), at most 10% lower",
                         change >= -10.0);
            serve(after.service);
            errors += after.bare.errors;
        }
        std::printf("service at the end, after %d requests: resident memory %ld KiB, %d open descriptors\n", served,
                    service.residentKib(), service.openDescriptors());

        const auto code = service.stop();
        verdicts.add("errors: " + std::to_string(errors) + " (0)", errors == 0);
        verdicts.print();
        std::printf("service exit code: %d\n", code.value_or(-1));
        return errors == 0 && code == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "benchmark failed: " << e.what() << std::endl;
        return 2;
    }
}
