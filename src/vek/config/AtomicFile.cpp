#include "vek/config/AtomicFile.hpp"

#include "framework/filesystem/AtomicFile.hpp"
#include "vek/VekException.hpp"

namespace orv::vek::config {

void write_file_atomically(const boost::filesystem::path& path, const std::string& content)
{
    try {
        framework::filesystem::writeFileAtomically(path.string(), content);
    } catch (const framework::filesystem::FileWriteException&) {
        FRAMEWORK_THROW(VekIoException("Failed to write the file", std::current_exception())
                        << framework::tag<file_path_>(path.string()));
    }
}

}  // namespace orv::vek::config
