#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace orv::test {

// Writes a zip archive with minizip, entry by entry, including entries no sound tool writes.
class ZipBuilder {
public:
    explicit ZipBuilder(const std::filesystem::path& path);
    ~ZipBuilder();
    ZipBuilder(const ZipBuilder&) = delete;
    ZipBuilder& operator=(const ZipBuilder&) = delete;

    // A deflated file entry.
    ZipBuilder& add(const std::string& name, const std::string& content);
    // A folder entry; the name should end with "/".
    ZipBuilder& addFolder(const std::string& name);
    // A stored entry whose recorded CRC-32 is `crc`, right or wrong.
    ZipBuilder& addStoredWithCrc(const std::string& name, const std::string& content, std::uint32_t crc);
    // A deflated entry whose compressed bytes are `raw` as given (e.g. not a deflate stream).
    ZipBuilder& addRawDeflated(const std::string& name, const std::string& raw, std::uint64_t size, std::uint32_t crc);
    // Finishes the archive; the destructor does it when not called.
    void close();

private:
    ZipBuilder& addEntry(const std::string& name, const std::string& data, int method, bool raw, std::uint64_t size,
                         std::uint32_t crc);
    void* zip_ = nullptr;
};

}  // namespace orv::test
