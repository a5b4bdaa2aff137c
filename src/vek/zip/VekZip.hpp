#pragma once

#include "vek/zip/ZipFileInfo.hpp"

#include <boost/filesystem/path.hpp>

#include <vector>

namespace orv::vek::zip {

// An open zip archive whose entries are extracted below a folder. Entries that would land outside
// it (absolute names, ".." elements, links in the way) are refused.
class VekZip {
public:
    // Raises framework::InvalidArgumentException "Not a valid zip file" for a path that does not
    // exist or whose extension is not ".zip" (any case), "Failed to open the zip file" when the
    // archive cannot be read.
    explicit VekZip(const boost::filesystem::path& path);
    ~VekZip();
    VekZip(const VekZip&) = delete;
    VekZip& operator=(const VekZip&) = delete;

    // Every entry in stored order; raises "Could not read file info" for an archive without entries
    // or with a damaged directory.
    std::vector<ZipFileInfo> listFiles();

    // Writes every file entry below `target` and creates its folder entries; returns the written
    // files in archive order. An entry that fails is logged and left out; its partial file is removed.
    std::vector<boost::filesystem::path> extractFiles(const boost::filesystem::path& target);

    // Writes the entry of exactly this name; the written file, or the empty path when the entry was
    // skipped, was a folder or failed.
    boost::filesystem::path extractFile(const ZipFileInfo& info, const boost::filesystem::path& target);

private:
    boost::filesystem::path extractCurrent(const ZipFileInfo& info, const boost::filesystem::path& target);

    void* archive_ = nullptr;  // minizip's unzFile
    boost::filesystem::path path_;
};

}  // namespace orv::vek::zip
