#include "vek/config/AtomicFile.hpp"

#include "framework/filesystem/AtomicFile.hpp"
#include "vek/VekException.hpp"

namespace orv::vek::config {

namespace {

// The service's own files: readable, written by the service only, whatever the umask.
constexpr mode_t service_file_mode = 0644;

}  // namespace

void write_file_atomically(const boost::filesystem::path& path, const std::string& content)
{
    try {
        framework::filesystem::writeFileAtomically(path.string(), content, service_file_mode);
    } catch (const framework::filesystem::FileWriteException&) {
        FRAMEWORK_THROW(VekIoException("Failed to write the file", std::current_exception())
                        << framework::tag<file_path_>(path.string()));
    }
}

}  // namespace orv::vek::config
