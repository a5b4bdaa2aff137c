// rest-listener-throughput [seconds]: requests per second and latency over HTTPS on 127.0.0.1,
// through the bare Boost.Beast server of the benchmarks answering a fixed JSON body and through
// RestListener answering the same body past the consent gate (a granted consent, read from its file for
// every request) with make_success_response, at 1 and 32 concurrent keep-alive connections.
// Each level runs `seconds` per listener (default 4) in alternating blocks. Prints both rates,
// their p50 and p99 latencies and the throughput ratio; RestListener should reach at least
// 80% of the bare server's throughput.

#include "BareBeastServer.hpp"

#include "vek/config/VekConfig.hpp"
#include "vek/consent/VekConsent.hpp"
#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/VekRestListener.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include "support/AuthenticationToken.hpp"
#include "support/HttpsRig.hpp"
#include "support/ListenerTls.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <cpprest/http_msg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace rest = orv::vek::rest;
using Clock = std::chrono::steady_clock;
using web::json::value;

// Latencies of the answered requests and the wall time they took, for one block or for several
// added up.
struct Measurement {
    std::vector<double> latenciesMs;
    double seconds = 0;

    // Times are summed along with the requests, so the rate of the total is weighted by block
    // length: 100 and 140 requests in 0.25 s each give 240 / 0.5 = 480 per second.
    void add(const Measurement& block)
    {
        latenciesMs.insert(latenciesMs.end(), block.latenciesMs.begin(), block.latenciesMs.end());
        seconds += block.seconds;
    }
    double rate() const { return seconds > 0 ? latenciesMs.size() / seconds : 0; }
    // Sorts the latencies in place, which is why it is not const; rate() needs only their number
    // and is not affected. The index is rounded down and kept inside the vector: of 150 values,
    // 0.99 picks index 148, and 1.0 would give 150 and is held at 149. Without values the result
    // is 0.
    double percentile(double p)
    {
        if (latenciesMs.empty()) {
            return 0;
        }
        std::sort(latenciesMs.begin(), latenciesMs.end());
        return latenciesMs[std::min(latenciesMs.size() - 1, static_cast<std::size_t>(p * latenciesMs.size()))];
    }
};

// The bare server sends this object serialized, and the handler of RestListener gets its "data"
// member to build the same answer from.
value fixed_body()
{
    value data = value::object();
    data["message"] = value::string("hello");
    value body = value::object();
    body["data"] = data;
    body["success"] = value::boolean(true);
    return body;
}

// Each connection sends its requests one after the other until the block ends.
Measurement run_block(const std::vector<orv::test::HttpsClient>& clients, std::size_t connections,
                      const std::string& path, const orv::test::HeaderList& headers, Clock::duration length)
{
    // One vector per connection lets each thread append without a lock; they are merged after the
    // join.
    std::vector<std::vector<double>> latencies(connections);
    // An exception must not leave a thread's function, as that would end the program, so a failure
    // is noted here and thrown after the join.
    std::atomic<bool> failed{false};
    const auto start = Clock::now();
    const auto end = start + length;
    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            try {
                // The end is checked only between requests, so one that is under way is finished
                // and counted.
                while (Clock::now() < end) {
                    const auto sent = Clock::now();
                    // Each thread uses the client of its own index, so `clients` must hold at
                    // least `connections` entries. A status other than 200 ends this connection,
                    // while the others go on until the block ends.
                    if (clients[c].request("GET", path, headers).status != 200) {
                        failed = true;
                        return;
                    }
                    latencies[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                }
            } catch (const std::exception& e) {
                std::cerr << "request failed: " << e.what() << "\n";
                failed = true;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    if (failed) {
        // One failed request discards the block and ends the benchmark, so no printed rate
        // contains failures.
        throw std::runtime_error("a request of " + path + " failed");
    }
    Measurement block;
    // Measured after the join instead of taken from `length`: when the last answer of a 250 ms
    // block arrives at 262 ms, the rate is computed over 0.262 s.
    block.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& connection : latencies) {
        block.latenciesMs.insert(block.latenciesMs.end(), connection.begin(), connection.end());
    }
    return block;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const double seconds = argc > 1 ? std::stod(argv[1]) : 4.0;
        // Written as a negation so that NaN is refused too. Text that is no number makes std::stod
        // throw and ends in the handler below with exit code 1, not 2.
        if (!(seconds > 0)) {
            std::cerr << "usage: rest-listener-throughput [seconds]\n";
            return 2;
        }
        orv::test::TempFolder folder;
        // Set before the configuration and the consent are made, so that whatever follows this
        // variable during the run stays in the temporary folder.
        orv::test::ScopedEnvironment configHome("XDG_CONFIG_HOME", (folder / "config").string());
        orv::test::HttpsRig rig;
        orv::test::serve_rig_certificate(rig);
        // The bare server's port and certificate, of the same kind as the rig's.
        orv::test::HttpsRig bareRig;
        const value body = fixed_body();
        // The same headers are used to grant the consent and are sent with every request to both
        // listeners, so the two paths receive equal requests.
        const orv::test::HeaderList headers = {
            {"Origin", "https://app.example.com"},
            {"X-Authentication-Token", orv::test::make_authentication_token("bench-session")}};

        const auto bare = bareRig.open([&](int port) {
            // The body is serialized once, here, so the bare server starts with a finished text,
            // while the other listener builds its answer for each request.
            return std::make_unique<orv::bench::BareBeastServer>(
                port, bareRig.serverCertificateChain(), bareRig.serverCertificate().privateKeyPem,
                orv::bench::BareBeastServer::Answer{"/bare", "application/json", body.serialize()});
        });

        orv::vek::config::VekConfig config("https://127.0.0.1", rig.port(), 60, "uid", (folder / "data").string(),
                                           (folder / "cards").string());
        config.setContainerName("bench");
        // The string "bench" appears as container name, in the consent settings and as the type of
        // the grant; change the three together.
        config.setConsentConfig(orv::vek::config::VekConsentConfig{true, {"bench"}});
        web::http::http_headers pageHeaders;
        for (const auto& [name, text] : headers) {
            pageHeaders.add(name, text);
        }
        orv::vek::consent::VekConsentData grant;
        grant.type = "bench";
        // Has to come before the first request: a refused one would not answer 200, and
        // run_block() would throw.
        orv::vek::consent::VekConsent::grantConsent(config, pageHeaders, grant);
        const value data = body.at("data");
        // The handler holds references to `config` and `data`. Both are declared before the
        // listener and are therefore destroyed after it.
        const auto ours = std::make_unique<rest::RestListener>(rest::make_exact_path_listener(
            config, rest::make_uri(config, "ours"), {"GET"}, [&config, &data](web::http::http_request request) {
                const rest::HttpRequest record(request);
                rest::send_response(request, rest::make_success_response(data, config, record.headers()));
            }));

        std::printf("%-12s %-13s %12s %9s %9s\n", "connections", "listener", "requests/s", "p50 ms", "p99 ms");
        bool met = true;
        // Each level gets its own clients, one per connection and listener, which last through the
        // warm-up and all blocks so that the connections can be kept alive.
        for (const std::size_t connections : {std::size_t{1}, std::size_t{32}}) {
            std::vector<orv::test::HttpsClient> bareClients;
            std::vector<orv::test::HttpsClient> clients;
            for (std::size_t c = 0; c < connections; ++c) {
                bareClients.push_back(bareRig.client());
                clients.push_back(rig.client());
            }
            // Opens the connections (TLS handshakes) and warms both paths.
            const auto warm = std::chrono::milliseconds(200);
            // The results of both warm-up calls are dropped, but a failed request still ends the
            // run here.
            run_block(bareClients, connections, "/bare", headers, warm);
            run_block(clients, connections, "/v2/ours", headers, warm);

            constexpr int blocks = 16;
            // With the default of 4 s, each of the 16 blocks lasts 0.25 s per listener, so a level
            // takes about 8 s plus the warm-up.
            const auto block = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds / blocks));
            Measurement bareResult;
            Measurement oursResult;
            for (int b = 0; b < blocks; ++b) {
                // Which goes first changes from block to block, so that neither gains from its place.
                if (b % 2 == 0) {
                    bareResult.add(run_block(bareClients, connections, "/bare", headers, block));
                    oursResult.add(run_block(clients, connections, "/v2/ours", headers, block));
                } else {
                    // The order over the blocks is bare, ours, ours, bare and so on; 16 being
                    // even, each listener goes first 8 times.
                    oursResult.add(run_block(clients, connections, "/v2/ours", headers, block));
                    bareResult.add(run_block(bareClients, connections, "/bare", headers, block));
                }
            }
            const double ratio = oursResult.rate() / bareResult.rate();
            // One level below 0.8 settles the verdict, whatever the other reaches.
            met = met && ratio >= 0.8;
            std::printf("%-12zu %-13s %12.0f %9.3f %9.3f\n", connections, "bare", bareResult.rate(),
                        bareResult.percentile(0.5), bareResult.percentile(0.99));
            std::printf("%-12zu %-13s %12.0f %9.3f %9.3f\n", connections, "RestListener", oursResult.rate(),
                        oursResult.percentile(0.5), oursResult.percentile(0.99));
            std::printf("%-12zu ratio RestListener/bare: %.3f\n", connections, ratio);
        }
        std::printf("target (RestListener at least 80%% of bare at every level): %s\n", met ? "met" : "not met");
#ifndef NDEBUG
        std::printf("(a build without optimisation: the rates of a Release build tell the target)\n");
#endif
        // A missed target is only printed and does not change the exit code; a script has to read
        // the output for it.
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "rest-listener-throughput: " << e.what() << "\n";
        return 1;
    }
}
