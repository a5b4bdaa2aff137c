#pragma once

#include "support/TempFolder.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace orv::test {

// A temporary common application-data folder: ORV_PROGRAM_DATA points at it for the fixture's
// life (the earlier value comes back afterwards), so the service's data folder lies below it.
class TempDataFolder {
public:
    TempDataFolder();
    ~TempDataFolder();
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    const std::filesystem::path& root() const { return folder_.path(); }
    // root() / "MRD" / "Orvanta".
    std::filesystem::path dataFolder() const;

private:
    TempFolder folder_;
    std::optional<std::string> previous_;
};

}  // namespace orv::test
