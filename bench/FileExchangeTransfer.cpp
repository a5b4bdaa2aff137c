// The file exchange in the running service beside plain file-system work: listing a folder of
// many files in pages of 100 (start, middle, end) and whole, beside a plain readdir and stat of
// it; a large download and upload through the front end beside a plain copy and a bare TLS
// transfer of the same bytes on loopback; the service's resident growth during the download.
// Arguments: megabytes to transfer (100), files to list (10000), repetitions (5).
#include "BareTlsFileServer.hpp"
#include "ServiceTlsKey.hpp"

#include "support/FileExchangeService.hpp"
#include "support/MappedFolders.hpp"
#include "support/TempFolder.hpp"
#include "support/TlsConnection.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orv::test::FileExchangeService;

// The page request below spells the size out as 100 in its JSON, so the two must change together.
constexpr int page_size = 100;
// Delimits the parts of the multipart form. In the body each use is preceded by two hyphens, and
// the last is followed by two more.
constexpr char boundary[] = "----OrvBenchBoundary";

// The median time of `work` in milliseconds.
double median_ms(int repetitions, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // The middle of the sorted times: index 2 of 5, and for an even number the upper of the two
    // middle ones, index 2 of 4. At least one repetition is required.
    return times[times.size() / 2];
}

double once_ms(const std::function<void()>& work) { return median_ms(1, work); }

// Does the least work a listing with file details needs: one readdir pass and one stat per entry.
// It is the unit the service's listing times are divided by.
void plain_listing(const fs::path& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    std::size_t seen = 0;
    while (const dirent* entry = ::readdir(listing)) {
        struct stat status {};
        if (::stat((folder / entry->d_name).c_str(), &status) == 0) {
            ++seen;
        }
    }
    ::closedir(listing);
    // The entries "." and ".." are counted too, so even an empty folder gives 2; zero means that
    // no stat succeeded.
    if (seen == 0) {
        std::abort();
    }
}

// Ends the whole run at the first failed request, so no time of an error answer gets into the
// results. Only the first 300 characters of the body are printed.
void expect_ok(const orv::test::HttpsReply& reply, const char* what)
{
    if (reply.status != 200) {
        std::fprintf(stderr, "%s failed: %d %s\n", what, reply.status, reply.body.substr(0, 300).c_str());
        std::exit(1);
    }
}

}  // namespace

// Runs in a fixed order: create the folders and register them with the service, time the listings,
// then make the random file and time the copy, the bare TLS transfers and the service's transfers.
// Later steps rely on earlier ones; the upload reads back the file that the download stored.
int main(int argc, char** argv)
{
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    const int files = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int repetitions = argc > 3 ? std::atoi(argv[3]) : 5;

    FileExchangeService fx(ORV_VEK_SERVICE_PATH, ORV_FILEX_CONTAINER_PATH);
    orv::test::MappedFolders folders;
    const fs::path listed = folders.make("Listed");
    const fs::path stored = folders.make("Stored");
    // The files are empty, since only names and file details matter for a listing.
    for (int i = 0; i < files; ++i) {
        orv::test::writeFile(listed / ("file-" + std::to_string(i)), {});
    }
    fx.start();
    expect_ok(fx.post("create-type", orv::test::create_type_body("Docs", "Listed", listed)), "create-type");
    expect_ok(fx.post("create-type", orv::test::create_type_body("Docs", "Stored", stored)), "create-type");

    // (1) Listings.
    const double plain = median_ms(repetitions, [&] { plain_listing(listed); });
    std::printf("listing of %d files: plain readdir+stat %.2f ms\n", files, plain);
    // Positions count from 1. For 10000 files the last page starts at 9901 and ends at 10000, and
    // the middle one starts at 5001; with fewer than 100 files the maximum holds the start at 1.
    const int last = std::max(1, files - page_size + 1);
    for (const auto& [where, start] : {std::pair{"start", 1}, std::pair{"middle", files / 2 + 1}, std::pair{"end", last}}) {
        const std::string body = R"({"entity":"Docs","type":"Listed","paging":{"start":)" + std::to_string(start) +
                                 R"(,"size":100,"sort":"asc"}})";
        const double page = median_ms(repetitions, [&] { expect_ok(fx.post("list-type-content", body), "page"); });
        std::printf("  page of %d at the %s: %.2f ms, %.2fx plain (target: within 3x)\n", page_size, where, page,
                    page / plain);
    }
    // Without a paging object the request asks for the complete folder.
    const double whole = median_ms(repetitions, [&] {
        expect_ok(fx.post("list-type-content", R"({"entity":"Docs","type":"Listed"})"), "whole");
    });
    std::printf("  the whole folder as one page: %.2f ms, %.2fx plain\n", whole, whole / plain);

    // (2) Transfers.
    const orv::test::TempFolder work;
    std::string bytes(megabytes << 20, '\0');
    // The fixed seed makes every run transfer the same bytes, and random content leaves nothing
    // for compression to gain.
    std::mt19937_64 random(11);
    // The size is a multiple of 1 MiB and so of 8, which means that the loop fills it without a
    // remainder: 100 gives 104857600 bytes.
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const auto word = random();
        std::memcpy(&bytes[i], &word, 8);
    }
    orv::test::writeFile(work / "source.bin", bytes);
    const double copy = once_ms([&] { fs::copy_file(work / "source.bin", work / "copy.bin"); });

    // Uses the service's own certificate and key, so both servers do the handshake with the same
    // identity. It serves source.bin and stores to a separate file.
    const orv::bench::BareTlsFileServer bare(
        fx.process().certificatePem(),
        orv::bench::service_private_key_pem(fx.process().dataFolder() / "keys", fx.process().certificatePem()),
        work / "bare-stored.bin", work / "source.bin");
    const auto timeout = std::chrono::seconds(120);
    // The connection is opened inside the timed work, so connect and handshake count here just as
    // they do for the service. Waiting for the reply extends the time until the server has stored
    // the body.
    const double bareIn = once_ms([&] {
        orv::test::TlsConnection connection(bare.port(), fx.process().certificatePem(), timeout);
        connection.send("POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(bytes.size()) +
                        "\r\n\r\n" + bytes);
        connection.readReply();
    });
    const double bareOut = once_ms([&] {
        orv::test::TlsConnection connection(bare.port(), fx.process().certificatePem(), timeout);
        if (connection.get("/").body.size() != bytes.size()) {
            std::abort();
        }
    });

    // Built before the clock starts, so assembling this large string is not charged to the
    // service. The file name given here is the one requested and compared later.
    const std::string form = std::string("--") + boundary +
                             "\r\nContent-Disposition: form-data; name=\"entity\"\r\n\r\nDocs\r\n--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"type\"\r\n\r\nStored\r\n--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"filename\"\r\n\r\nbig.bin\r\n--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n\r\n" + bytes +
                             "\r\n--" + boundary + "--\r\n";
    // The same raw TLS client for the service as for the bare server, so that only the servers differ.
    const auto post = [&](const std::string& route, const std::string& contentType, const std::string& body) {
        orv::test::TlsConnection connection(fx.process().port(), fx.process().certificatePem(), timeout);
        connection.send(std::string("POST ") + FileExchangeService::base_path + route +
                        " HTTP/1.1\r\nHost: localhost\r\nOrigin: " + FileExchangeService::page_origin +
                        "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body);
        const orv::test::Reply reply = connection.readReply();
        if (reply.status != 200) {
            std::fprintf(stderr, "%s failed: %d %s\n", route.c_str(), reply.status, reply.body.substr(0, 300).c_str());
            std::exit(1);
        }
        return reply.body;
    };
    // Taken after the listings, so memory the service gained there is not counted as growth of the
    // transfer.
    const long residentBefore = fx.process().residentKib();
    std::atomic<bool> downloading{true};
    long residentPeak = residentBefore;
    // Samples about every 5 ms, so a shorter peak can go unseen. residentPeak needs no lock: only
    // this thread touches it until the join, and it is read after that.
    std::thread sampler([&] {
        while (downloading) {
            residentPeak = std::max(residentPeak, fx.process().residentKib());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The route names take the service's side: "download" receives the form and stores the file,
    // while "upload" returns the stored bytes as the body of its reply.
    const double serviceIn =
        once_ms([&] { post("download", std::string("multipart/form-data; boundary=") + boundary, form); });
    downloading = false;
    sampler.join();
    std::string back;
    const double serviceOut = once_ms([&] {
        back = post("upload", "application/json", R"({"entity":"Docs","type":"Stored","filename":"big.bin"})");
    });
    // Checks both directions outside the timed parts: the stored file shows that the way in was
    // exact, the returned body the way out.
    if (back != bytes || orv::test::readFile(stored / "big.bin") != bytes) {
        std::fprintf(stderr, "the bytes changed on the way\n");
        return 1;
    }
    // Speed ratios are inverted time ratios: a copy of 50 ms against 200 ms over TLS prints 0.25x.
    // Likewise, 200 ms for bare TLS against 400 ms through the service gives 0.5x, just on target.
    std::printf("transfer of %zu MB: plain copy %.1f ms; bare TLS in %.1f ms (%.2fx the copy's speed), out %.1f ms\n",
                megabytes, copy, bareIn, copy / bareIn, bareOut);
    std::printf("  download through the service %.1f ms: %.2fx bare TLS (target: at least 0.5x)\n", serviceIn,
                bareIn / serviceIn);
    std::printf("  upload through the service %.1f ms: %.2fx bare TLS (target: at least 0.5x)\n", serviceOut,
                bareOut / serviceOut);
    // Converts KiB to MiB, the unit of the transfer size: a growth of 40960 KiB is 40 MB, or 0.40
    // of a 100 MB file.
    const double growthMb = static_cast<double>(residentPeak - residentBefore) / 1024.0;
    std::printf("  service's resident growth in the download: %.1f MB, %.2f of the file (target: under 0.5)\n",
                growthMb, growthMb / static_cast<double>(megabytes));
    return 0;
}
