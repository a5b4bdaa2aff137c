#include "support/TempDataFolder.hpp"

#include <cstdlib>

namespace orv::test {

TempDataFolder::TempDataFolder()
{
    if (const char* value = std::getenv("ORV_PROGRAM_DATA")) {
        previous_ = value;
    }
    setenv("ORV_PROGRAM_DATA", folder_.path().c_str(), 1);
}

TempDataFolder::~TempDataFolder()
{
    if (previous_) {
        setenv("ORV_PROGRAM_DATA", previous_->c_str(), 1);
    } else {
        unsetenv("ORV_PROGRAM_DATA");
    }
}

std::filesystem::path TempDataFolder::dataFolder() const
{
    return folder_.path() / "MRD" / "Orvanta";
}

}  // namespace orv::test
