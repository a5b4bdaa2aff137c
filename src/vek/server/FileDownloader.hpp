#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orv::vek::server {

// Downloads files over HTTP and HTTPS on an I/O thread of its own; several downloads may run at
// once. HTTPS peers are verified against the system's trusted certificates and the URL's host.
class FileDownloader {
public:
    // Called once per download on the I/O thread, with a clear error on success, and the target
    // path given to download(). It must not throw (a throw is logged and swallowed).
    using callback_t = std::function<void(const boost::system::error_code&, const boost::filesystem::path&)>;

    // A download that receives nothing for this long ends with errc::timed_out.
    static constexpr std::chrono::milliseconds download_timeout{std::chrono::seconds(30)};
    // A download still running this long after it started, redirects included, ends with
    // download_error_t::deadline_passed: a server that sends a trickle never times out above.
    // Ten minutes carry the largest package at about 110 kB/s.
    static constexpr std::chrono::milliseconds download_deadline{std::chrono::minutes(10)};
    // A body larger than this (announced or received) ends with download_error_t::too_large.
    // Container packages and card lists are far smaller; a server without end is cut off here.
    static constexpr std::uint64_t max_download_bytes = 64u * 1024 * 1024;

    struct Limits {
        std::chrono::milliseconds inactivity = download_timeout;
        std::chrono::milliseconds deadline = download_deadline;
        std::uint64_t maxBytes = max_download_bytes;
    };

    FileDownloader();
    explicit FileDownloader(std::chrono::milliseconds inactivityTimeout);
    explicit FileDownloader(Limits limits);
    // Stops the I/O thread; downloads still running are abandoned without a callback. It joins
    // that thread, so it must not run from a callback.
    ~FileDownloader();
    FileDownloader(const FileDownloader&) = delete;
    FileDownloader& operator=(const FileDownloader&) = delete;

    // Starts downloading `url` into `target` and returns at once. Text that is no URL raises
    // framework::InvalidArgumentException here, and the callback is not called. Errors given to the
    // callback: errc::timed_out, download_error_category() (deadline, size limit),
    // errc::bad_file_descriptor (target not written), errc::protocol_not_supported (a scheme other
    // than http and https), http_status_category() (an answer other than 2xx), and those of name
    // resolution, connection, TLS and HTTP parsing (a body shorter than its Content-Length is
    // http::error::partial_message).
    // The body goes to a temporary file beside the target, which replaces the target only when the
    // download is complete: after any failure the target is as it was and no partial file is left.
    void download(callback_t callback, const std::string& url, const boost::filesystem::path& target);

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace orv::vek::server
