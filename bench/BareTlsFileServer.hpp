#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace orv::bench {

// The measure of a file transfer over TLS on loopback: a one-thread OpenSSL server that, per
// connection, either stores the body of a POST in a file (answering 200 once it is written) or
// answers a GET with the bytes of a file, with the least HTTP around them.
class BareTlsFileServer {
public:
    BareTlsFileServer(const std::string& certificatePem, const std::string& privateKeyPem,
                      std::filesystem::path stored, std::filesystem::path served);
    ~BareTlsFileServer();
    BareTlsFileServer(const BareTlsFileServer&) = delete;
    BareTlsFileServer& operator=(const BareTlsFileServer&) = delete;

    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orv::bench
