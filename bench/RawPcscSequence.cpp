/*
 * Forks the client processes, releases them together and gathers their latencies through pipes.
 * Each child reports on a shared `ready` pipe, then blocks on `go`, which carries no data: the
 * parent closing its write end is the start signal. Results come back as raw doubles on one pipe
 * per client, with a negative value for a failed run, and the parent reads each pipe to its end
 * before it reaps the children. End of file drives every step, so each process has to close the
 * pipe ends it does not use.
 */
#include "RawPcscSequence.hpp"

#include <winscard.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Whether a multi-string of SCardListReaders holds `name`.
bool lists(const std::vector<char>& readers, const std::string& name)
{
    // The names lie back to back, each with its own terminator, and an empty name ends the list:
    // in "A\0B\0\0" the steps go from A to B to the final zero.
    for (const char* entry = readers.data(); *entry != '\0'; entry += std::char_traits<char>::length(entry) + 1) {
        if (name == entry) {
            return true;
        }
    }
    return false;
}

// One sequence; false when a call fails or the answer is not the card's.
bool run_once(const RawPcscCard& card)
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        return false;
    }
    bool sound = false;
    DWORD length = 0;
    std::vector<char> readers;
    // Called twice: the first call only asks for the length, the second fills the buffer.
    if (SCardListReaders(context, nullptr, nullptr, &length) == SCARD_S_SUCCESS) {
        // The extra zero gives lists() an end to stop at even when the returned list is empty.
        readers.resize(length + 1, '\0');
        sound = SCardListReaders(context, nullptr, readers.data(), &length) == SCARD_S_SUCCESS &&
                lists(readers, card.reader);
    }
    SCARDHANDLE handle = 0;
    DWORD protocol = 0;
    if (sound && SCardConnect(context, card.reader.c_str(), SCARD_SHARE_SHARED,
                              SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle, &protocol) == SCARD_S_SUCCESS) {
        char name[MAX_READERNAME];
        DWORD nameLength = sizeof name;
        DWORD state = 0;
        BYTE atr[MAX_ATR_SIZE];
        DWORD atrLength = sizeof atr;
        sound = SCardStatus(handle, name, &nameLength, &state, &protocol, atr, &atrLength) == SCARD_S_SUCCESS &&
                framework::memory::ByteBuffer(atr, atrLength) == card.atr;
        // The call stands left of && so that the card is disconnected even after a failed status
        // or a wrong ATR. The release of the context below follows the same pattern.
        sound = SCardDisconnect(handle, SCARD_LEAVE_CARD) == SCARD_S_SUCCESS && sound;
    } else {
        sound = false;
    }
    return SCardReleaseContext(context) == SCARD_S_SUCCESS && sound;
}

// Reads what is left of a pipe.
std::vector<double> read_all(int fd)
{
    std::vector<double> values;
    double value = 0;
    std::size_t filled = 0;
    for (;;) {
        // A read may end inside a double: after 5 of 8 bytes, the next one asks for the remaining
        // 3 at offset 5.
        const ssize_t got = ::read(fd, reinterpret_cast<char*>(&value) + filled, sizeof value - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return values;
        }
        filled += static_cast<std::size_t>(got);
        if (filled == sizeof value) {
            values.push_back(value);
            filled = 0;
        }
    }
}

void write_all(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return;
        }
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
}

// A client process: tells it is ready, waits for the end of `go`, runs its share and writes the
// latency of each run in ms, -1 for a failed one.
[[noreturn]] void client(const RawPcscCard& card, int runs, int ready, int go, int results)
{
    const char byte = 'r';
    write_all(ready, &byte, 1);
    char ignored;
    while (::read(go, &ignored, 1) < 0 && errno == EINTR) {
    }
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(runs));
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        // The condition runs the sequence before the clock is read again, so the latency covers
        // the whole run.
        latencies.push_back(run_once(card) ? std::chrono::duration<double, std::milli>(Clock::now() - start).count()
                                           : -1.0);
    }
    // This may block until the parent reads this pipe, but the latencies are already taken by
    // then.
    write_all(results, latencies.data(), latencies.size() * sizeof(double));
    ::_exit(0);
}

void make_pipe(int (&fds)[2])
{
    if (::pipe(fds) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
}

}  // namespace

LoadFigures run_raw_pcsc_sequence(const RawPcscCard& card, int clients, int runs)
{
    int ready[2];
    int go[2];
    make_pipe(ready);
    make_pipe(go);
    std::vector<pid_t> pids;
    std::vector<int> results;
    for (int c = 0; c < clients; ++c) {
        int result[2];
        make_pipe(result);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            ::close(result[0]);
            for (const int fd : results) {
                ::close(fd);
            }
            // The first `runs % clients` clients take one run more: 10 runs over 4 clients give 3,
            // 3, 2 and 2.
            client(card, runs / clients + (c < runs % clients ? 1 : 0), ready[1], go[0], result[1]);
        }
        ::close(result[1]);
        if (pid < 0) {
            ::close(result[0]);
            // The clients already forked still run their shares.
            break;
        }
        pids.push_back(pid);
        results.push_back(result[0]);
    }
    ::close(ready[1]);
    ::close(go[0]);
    // Every client has said it is ready (or has ended) when the pipe holds a byte for each.
    for (std::size_t told = 0; told < pids.size();) {
        char bytes[64];
        const ssize_t got = ::read(ready[0], bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of file here means that no client holds the pipe any more, so waiting for the
        // missing bytes would never end.
        if (got <= 0) {
            break;
        }
        told += static_cast<std::size_t>(got);
    }
    ::close(ready[0]);
    // Taken before the pipe is closed, so that no client starts ahead of the clock.
    const auto begin = Clock::now();
    ::close(go[1]);
    LoadFigures figures;
    figures.requests = runs;
    for (const int fd : results) {
        for (const double latency : read_all(fd)) {
            if (latency >= 0) {
                figures.latenciesMs.push_back(latency);
            }
        }
        ::close(fd);
    }
    // Each result pipe has reached its end by now, so the time spans all clients, up to the
    // slowest.
    figures.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    for (const pid_t pid : pids) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    // The runs of a client that did not start or report count as failed.
    figures.errors = runs - static_cast<int>(figures.latenciesMs.size());
    return figures;
}

}  // namespace orv::bench
