/*
 * Writes a ZIP archive through minizip, with every kind of entry going through addEntry(). Raw
 * entries take size and CRC from the caller, so they can contradict the data. Call close() to
 * learn of a failure at the end, as the destructor closes without reporting one.
 */
#include "support/ZipBuilder.hpp"

#include <minizip/zip.h>
#include <zlib.h>

#include <stdexcept>

namespace orv::test {

ZipBuilder::ZipBuilder(const std::filesystem::path& path) : zip_(zipOpen64(path.c_str(), APPEND_STATUS_CREATE))
{
    if (zip_ == nullptr) {
        throw std::runtime_error("cannot create " + path.string());
    }
}

ZipBuilder::~ZipBuilder()
{
    if (zip_ != nullptr) {
        zipClose(zip_, nullptr);
    }
}

ZipBuilder& ZipBuilder::add(const std::string& name, const std::string& content)
{
    return addEntry(name, content, Z_DEFLATED, false, 0, 0);
}

ZipBuilder& ZipBuilder::addFolder(const std::string& name)
{
    return addEntry(name, "", 0, false, 0, 0);
}

ZipBuilder& ZipBuilder::addStoredWithCrc(const std::string& name, const std::string& content, std::uint32_t crc)
{
    // Raw mode keeps minizip from computing the CRC itself.
    return addEntry(name, content, 0, true, content.size(), crc);
}

ZipBuilder& ZipBuilder::addRawDeflated(const std::string& name, const std::string& raw, std::uint64_t size,
                                       std::uint32_t crc)
{
    return addEntry(name, raw, Z_DEFLATED, true, size, crc);
}

ZipBuilder& ZipBuilder::addEntry(const std::string& name, const std::string& data, int method, bool raw,
                                 std::uint64_t size, std::uint32_t crc)
{
    zip_fileinfo info{};
    // Months count from 0, so 5 is June.
    info.tmz_date = {30, 15, 10, 24, 5, 2023};  // 24 June 2023, 10:15:30
    // The chain opens, writes and closes the entry in this order and stops at the first failure.
    if (zipOpenNewFileInZip2_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                Z_DEFAULT_COMPRESSION, raw ? 1 : 0, 0) != ZIP_OK ||
        zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK ||
        (raw ? zipCloseFileInZipRaw64(zip_, size, crc) : zipCloseFileInZip(zip_)) != ZIP_OK) {
        throw std::runtime_error("cannot add " + name);
    }
    return *this;
}

void ZipBuilder::close()
{
    if (zip_ != nullptr && zipClose(zip_, nullptr) != ZIP_OK) {
        // The handle is gone even after a failure; clearing it keeps the destructor from closing
        // it twice.
        zip_ = nullptr;
        throw std::runtime_error("cannot finish the archive");
    }
    zip_ = nullptr;
}

}  // namespace orv::test
