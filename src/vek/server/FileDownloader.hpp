#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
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

    FileDownloader();
    explicit FileDownloader(std::chrono::milliseconds inactivityTimeout);
    // Stops the I/O thread; downloads still running are abandoned without a callback. It joins
    // that thread, so it must not run from a callback.
    ~FileDownloader();
    FileDownloader(const FileDownloader&) = delete;
    FileDownloader& operator=(const FileDownloader&) = delete;

    // Starts downloading `url` into `target` and returns at once. Text that is no URL raises
    // framework::InvalidArgumentException here, and the callback is not called. Errors given to the
    // callback: errc::timed_out, errc::bad_file_descriptor (target not written),
    // errc::protocol_not_supported (a scheme other than http and https), http_status_category()
    // (an answer other than 2xx), and those of name resolution, connection, TLS and HTTP parsing
    // (a body shorter than its Content-Length is http::error::partial_message).
    // The target file is created only once the server answered with success; after a failure
    // during the body the partial file stays for the caller to remove.
    void download(callback_t callback, const std::string& url, const boost::filesystem::path& target);

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace orv::vek::server
