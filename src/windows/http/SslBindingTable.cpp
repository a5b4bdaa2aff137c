/*
 * Stores the TLS bindings as plain text, one line for each. Reading returns the whole table and
 * writing replaces the whole table, so changing one binding means reading the list, editing it and
 * writing all of it back. The key function gives addresses one spelling, which lets a lookup
 * compare ipPort as plain text.
 */
#include "windows/http/SslBindingTable.hpp"

#include "framework/filesystem/AtomicFile.hpp"
#include "framework/filesystem/StoredFiles.hpp"
#include "framework/logging/Log.hpp"
#include "framework/memory/ByteBuffer.hpp"
#include "framework/platform/KnownFolders.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace windows::http {

std::filesystem::path SslBindingTable::path()
{
    return framework::platform::orvanta_data_folder() / "ssl_bindings";
}

std::vector<SslBinding> SslBindingTable::read()
{
    std::vector<SslBinding> bindings;
    std::ifstream in(path());
    // A stream that did not open is an error only when the file exists; otherwise the loop finds
    // no line and the empty list is returned.
    if (!in && std::filesystem::exists(path())) {
        throw std::runtime_error("cannot read " + path().string());
    }
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            continue;
        }
        std::istringstream fields(line);
        SslBinding binding;
        std::string hash;
        std::string rest;
        // A line must have exactly four fields separated by white space. A missing or a fifth one
        // fails the whole read, so no field given to write may be empty or contain a space.
        if (!(fields >> binding.ipPort >> hash >> binding.storeName >> binding.appId) || (fields >> rest)) {
            throw std::runtime_error("damaged binding line in " + path().string());
        }
        const framework::memory::ByteBuffer bytes = framework::memory::ByteBuffer::fromHexString(hash);
        binding.hash.assign(bytes.begin(), bytes.end());
        bindings.push_back(std::move(binding));
    }
    return bindings;
}

void SslBindingTable::write(const std::vector<SslBinding>& bindings)
{
    std::string text;
    for (const SslBinding& binding : bindings) {
        const framework::memory::ByteBuffer hash(binding.hash.begin(), binding.hash.end());
        text += binding.ipPort + " " + hash.toHexString() + " " + binding.storeName + " " + binding.appId + "\n";
    }
    framework::filesystem::create_folders(path().parent_path(), 0755);
    try {
        framework::filesystem::writeFileAtomically(path(), text, 0644);
    } catch (const std::exception& e) {
        // A rewrite of the same bindings that fails (a full disk) leaves a table that is right.
        std::ifstream in(path(), std::ios::binary);
        std::ostringstream stored;
        stored << in.rdbuf();
        // The first failure goes on to the caller unless the file opens and matches the new text
        // byte for byte.
        if (!in || stored.str() != text) {
            throw;
        }
        FRAMEWORK_LOG(framework::logging::channel_framework, framework::logging::warning,
                      "The binding table " << path() << " could not be rewritten (" << e.what()
                                           << "); it holds these bindings already");
    }
}

std::string ip_port_key(const char* address, std::uint16_t port)
{
    in_addr parsed{};
    if (address == nullptr || ::inet_pton(AF_INET, address, &parsed) != 1) {
        parsed.s_addr = htonl(INADDR_ANY);
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &parsed, text, sizeof text);
    return std::string(text) + ":" + std::to_string(port);
}

}  // namespace windows::http
