/*
 * Puts a container library into a service's data folder and registers it in the settings file. The
 * library is copied first, then hashed, and the settings are written last, so a failed copy leaves
 * the stored list as it was.
 */
#include "support/InstalledContainer.hpp"

#include "vek/config/ChecksummedJson.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace orv::test {

namespace fs = std::filesystem;
using orv::vek::config::ChecksummedJson;
using web::json::value;

std::string file_sha256(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    char chunk[64 * 1024];
    // The last read usually comes up short and fails, yet its bytes count: 100 KiB arrive as 65536
    // and then 36864 bytes. The next read yields none and ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        EVP_DigestUpdate(context.get(), chunk, static_cast<std::size_t>(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context.get(), digest, &size);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // Two hex digits and the terminating zero.
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02X", digest[i]);
        hex += byte;
    }
    return hex;
}

fs::path install_container(const ServiceProcess& service, const fs::path& library, const std::string& id,
                           const std::string& version)
{
    const fs::path folder = service.dataFolder() / "plugins" / id / version;
    fs::create_directories(folder);
    const fs::path installed = folder / library.filename();
    fs::copy_file(library, installed, fs::copy_options::overwrite_existing);

    const fs::path settings = service.dataFolder() / "orv.json";
    // Stays an empty object when the file or its "config" object is missing.
    value content = value::object();
    if (fs::exists(settings)) {
        const value document = ChecksummedJson::readFile(settings.string());
        if (document.has_object_field("config")) {
            content = document.at("config");
        }
    }
    value record = value::object();
    record["hash"] = value::string(file_sha256(installed));
    record["path"] = value::string(installed.string());
    record["status"] = value::string("INSTALLED");
    value containers = content.has_array_field("containers") ? content.at("containers") : value::array();
    // Assigning at the index equal to the size appends. Installing the same id and version again
    // overwrites the file but adds a second record.
    containers[containers.size()] = record;
    content["containers"] = containers;
    ChecksummedJson::writeFile(settings.string(), "config", content);
    return installed;
}

}  // namespace orv::test
