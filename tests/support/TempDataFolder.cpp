/*
 * Points ORV_PROGRAM_DATA at a temporary folder, which is made before the variable is set and
 * outlives that setting.
 */
#include "support/TempDataFolder.hpp"

namespace orv::test {

TempDataFolder::TempDataFolder() : programData_("ORV_PROGRAM_DATA", folder_.path().string()) {}

std::filesystem::path TempDataFolder::dataFolder() const
{
    return folder_.path() / "MRD" / "Orvanta";
}

}  // namespace orv::test
