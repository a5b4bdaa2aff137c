#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace windows::http {

// One TLS binding: which certificate answers TLS on an IPv4 address and port.
struct SslBinding {
    std::string ipPort;  // "127.0.0.1:10443", "0.0.0.0:10443"
    std::vector<std::uint8_t> hash;
    std::string storeName;
    std::string appId;
};

// The machine's TLS bindings: the file "ssl_bindings" of the data folder, one line per binding
// ("ip:port", hex hash, store name, application id), readable by every user, replaced atomically.
class SslBindingTable {
public:
    static std::filesystem::path path();
    // A missing file is an empty table; a damaged one raises std::runtime_error.
    static std::vector<SslBinding> read();
    static void write(const std::vector<SslBinding>& bindings);
};

// The key of an address text and port: a dotted IPv4 address as it is, any other text
// (a host name, a URL) as 0.0.0.0, every address.
std::string ip_port_key(const char* address, std::uint16_t port);

}  // namespace windows::http
