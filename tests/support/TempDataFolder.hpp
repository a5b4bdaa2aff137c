#pragma once

#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <filesystem>
#include <string>

namespace orv::test {

// A temporary common application-data folder: ORV_PROGRAM_DATA points at it for the fixture's
// life (the earlier value comes back afterwards), so the service's data folder lies below it.
class TempDataFolder {
public:
    TempDataFolder();
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    const std::filesystem::path& root() const { return folder_.path(); }
    // root() / "MRD" / "Orvanta".
    std::filesystem::path dataFolder() const;

private:
    TempFolder folder_;
    ScopedEnvironment programData_;
};

}  // namespace orv::test
