/*
 * Checks which log files are listed, with the service folder and the temporary folder redirected
 * to folders of the test through environment variables. Both log files exist throughout; only the
 * settings file changes.
 */
#include "vek/core/LogFiles.hpp"

#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"
#include "vek/core/VekRegistry.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using orv::test::ScopedEnvironment;
using orv::test::TempFolder;
using orv::test::writeFile;

TEST(LogFiles, AgentLogsAreListedOnlyInSharedMode)
{
    TempFolder programData;
    TempFolder temp;
    const ScopedEnvironment data("ORV_PROGRAM_DATA", programData.path().string());
    const ScopedEnvironment tmp("TMPDIR", temp.path().string());
    const fs::path service = programData / "MRD" / "Orvanta";
    const fs::path agents = temp / "MRD" / "Orvanta";
    fs::create_directories(service);
    fs::create_directories(agents);
    writeFile(service / "orv.log", "service");
    writeFile(agents / "orv_50123.log", "agent");

    // Writes the settings before building the registry, so that each call starts from the given
    // text. The names are compared as an ordered list, with the service log ahead of the agent
    // log.
    const auto files_with = [&](const std::string& settings) {
        writeFile(service / "orv_config.json", settings);
        const orv::vek::VekRegistry registry(orv::vek::config::VekConfig("https://localhost", 10443, 60, "uid",
                                                                         service.string(), "cards.txt"));
        std::vector<std::string> names;
        for (const auto& path : orv::vek::get_log_files(registry)) {
            names.push_back(path.string());
        }
        return names;
    };
    // Without the setting the agent log is left out although it is on disk.
    EXPECT_EQ(files_with("{}"), std::vector<std::string>{(service / "orv.log").string()});
    EXPECT_EQ(files_with(R"({"citrix":{"enabled":true}})"),
              (std::vector<std::string>{(service / "orv.log").string(), (agents / "orv_50123.log").string()}));
}

}  // namespace
