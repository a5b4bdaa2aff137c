#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>

namespace orv::vek::server {

// The file a download writes into: a temporary file beside the target, made with mkstemp, that
// takes the target's place in one rename once the download is complete. Until then the target
// keeps what it held; a part file that is not committed is removed.
class PartFile {
public:
    // Raises std::system_error when the temporary file cannot be made (no folder, no right).
    explicit PartFile(const boost::filesystem::path& target);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // False when the bytes could not be written.
    bool write(const char* data, std::size_t size);
    // Flushes the file to disk and renames it over the target; false when any step fails, and
    // then the part file is gone and the target as it was.
    bool commit();

private:
    void discard() noexcept;

    boost::filesystem::path target_;
    boost::filesystem::path part_;
    int fd_ = -1;
};

}  // namespace orv::vek::server
