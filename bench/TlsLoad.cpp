/*
 * Measures an HTTPS server under load from several client threads and sums up the outcome. In
 * drive, each thread prepares its connection, reports ready and blocks on a shared future; once
 * all are ready the clock starts and the threads draw requests from one atomic counter until it
 * runs out. Latencies gather in a vector per thread and are merged under the mutex at the end, so
 * the timed loop takes no lock of its own.
 */
#include "TlsLoad.hpp"

#include "support/TlsConnection.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace orv::bench {
namespace {

using Clock = std::chrono::steady_clock;
using orv::test::TlsClientContext;
using orv::test::TlsConnection;

constexpr std::chrono::seconds request_timeout{30};

}  // namespace

void LoadFigures::add(const LoadFigures& more)
{
    // Seconds are summed too, so rate() on the total fits runs made one after another, not runs
    // that overlapped.
    requests += more.requests;
    errors += more.errors;
    untimed += more.untimed;
    resumed += more.resumed;
    seconds += more.seconds;
    latenciesMs.insert(latenciesMs.end(), more.latenciesMs.begin(), more.latenciesMs.end());
}

double LoadFigures::percentile(double fraction) const
{
    if (latenciesMs.empty()) {
        return 0;
    }
    std::vector<double> sorted = latenciesMs;
    // Rounds to the nearest rank, so fraction must lie between 0 and 1: with 10 samples, 0.95
    // gives 0.95 * 9 + 0.5 = 9.05, hence index 9, the largest.
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index), sorted.end());
    return sorted[index];
}

LoadFigures drive(const LoadTarget& target, const std::string& path, ConnectionUse use, int connections,
                  int requests)
{
    std::atomic<int> next{0};
    std::atomic<int> errors{0};
    std::atomic<int> resumed{0};
    std::atomic<int> untimed{0};
    std::mutex mutex;
    std::condition_variable allReady;
    int ready = 0;
    std::promise<void> go;
    const std::shared_future<void> started = go.get_future().share();
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(requests));

    const auto connect = [&](const std::shared_ptr<TlsClientContext>& context) {
        return std::make_unique<TlsConnection>(target.port, context, request_timeout);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < connections; ++t) {
        threads.emplace_back([&] {
            const auto context = std::make_shared<TlsClientContext>(
                target.certificatePem, use == ConnectionUse::new_per_request ? TlsClientContext::Resumption::on
                                                                             : TlsClientContext::Resumption::off);
            std::unique_ptr<TlsConnection> connection;
            try {
                connection = connect(context);
                if (use == ConnectionUse::new_per_request) {
                    // Reading the answer brings the TLS 1.3 session ticket.
                    ++untimed;
                    connection->get(path);
                    connection.reset();
                }
            } catch (const std::exception&) {
                // A failed warm-up is not counted as an error; the thread must still reach
                // ++ready, or drive would wait forever, and it connects again inside the timed
                // loop.
                connection.reset();
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++ready;
            }
            allReady.notify_one();
            started.wait();

            std::vector<double> mine;
            // Each fetch_add claims one request: with requests at 3, the threads that draw 0, 1
            // and 2 send, and a higher draw ends the loop. A fast thread may thus send more than a
            // slow one.
            while (next.fetch_add(1) < requests) {
                const auto start = Clock::now();
                try {
                    if (!connection) {
                        connection = connect(context);
                    }
                    const bool answered = connection->get(path).status == 200;
                    if (use == ConnectionUse::new_per_request) {
                        resumed += connection->resumed() ? 1 : 0;
                        // Closing before the latency is taken makes it cover connect, handshake,
                        // GET and close.
                        connection.reset();
                    }
                    if (answered) {
                        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                    } else {
                        ++errors;
                    }
                } catch (const std::exception&) {
                    ++errors;
                    connection.reset();
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        allReady.wait(lock, [&] { return ready == connections; });
    }
    // Read before the threads are released, so that no request can start ahead of the clock.
    const auto begin = Clock::now();
    go.set_value();
    for (auto& thread : threads) {
        thread.join();
    }
    LoadFigures figures;
    figures.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    figures.requests = requests;
    figures.errors = errors;
    figures.resumed = resumed;
    figures.untimed = untimed;
    figures.latenciesMs = std::move(latencies);
    return figures;
}

}  // namespace orv::bench
