/*
 * Checks the helpers that name the program's certificate, locate its folders and collect its log
 * files. Apart from the constants, the tests work on temporary folders and set the environment
 * variable a helper depends on before calling it. Files, folders and links change between calls,
 * so the order of steps within a test matters.
 */
#include "vek/utils/VekUtils.hpp"

#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using orv::test::TempFolder;
using orv::test::writeFile;

// Sorted, so that a comparison does not depend on the order in which the folder was read.
std::vector<std::string> file_names(const std::vector<boost::filesystem::path>& paths)
{
    std::vector<std::string> names;
    for (const auto& path : paths) {
        names.push_back(path.filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(VekUtils, CertificateNames)
{
    EXPECT_EQ(orv::vek::CERT_NAME, L"Orvanta Key");
    EXPECT_EQ(orv::vek::CERT_SUBJECT, L"C=BE, O=Meridel, OU=Product Development, CN=orvanta");
}

TEST(VekUtils, FoldersOfTheProgram)
{
    TempFolder folder;
    const orv::test::ScopedEnvironment data("ORV_PROGRAM_DATA", folder.path().string());
    EXPECT_EQ(orv::vek::get_log_folder_path(), (folder / "MRD" / "Orvanta").string());
    EXPECT_EQ(orv::vek::get_executable_path(), fs::canonical("/proc/self/exe").string());
}

TEST(VekUtils, ListsOnlyRealLogFilesOfTheFolder)
{
    TempFolder folder;
    for (const char* name : {"orv.log", "orv.1.log", "orv_50123.LOG", "~orv.log", ".orv.log", "notes.txt", "orv.log.1"}) {
        writeFile(folder / name, "line");
    }
    fs::create_directory(folder / "old.log");
    writeFile(folder / "old.log" / "inner.log", "line");
    TempFolder elsewhere;
    writeFile(elsewhere / "secret.txt", "not a log");
    fs::create_symlink(elsewhere / "secret.txt", folder / "planted.log");

    // In byte order '1' comes before 'l' and '.' before '_', which gives this sequence. The .LOG
    // ending counts too.
    EXPECT_EQ(file_names(orv::vek::list_log_files(folder.path().string())),
              (std::vector<std::string>{"orv.1.log", "orv.log", "orv_50123.LOG"}));
    EXPECT_TRUE(orv::vek::list_log_files((folder / "missing").string()).empty());
    EXPECT_TRUE(orv::vek::list_log_files(elsewhere.path().string()).empty());

    writeFile(elsewhere / "agent.log", "line");
    const auto both = orv::vek::list_log_files(
        std::vector<boost::filesystem::path>{folder.path().string(), (folder / "missing").string(), elsewhere.path().string()});
    // Three from the first folder, none from the missing one and one from the last, in the order
    // the folders were given.
    ASSERT_EQ(both.size(), 4u);
    EXPECT_EQ(both.back(), (elsewhere / "agent.log").string());
}

TEST(VekUtils, AgentLogFoldersAreRealFoldersInTheTemporaryFolder)
{
    TempFolder temp;
    const orv::test::ScopedEnvironment tmp("TMPDIR", temp.path().string());
    EXPECT_TRUE(orv::vek::get_user_log_folder_paths().empty());

    TempFolder elsewhere;
    fs::create_directories(elsewhere / "Orvanta");
    // MRD/Orvanta now resolves to a real folder, but only through a linked MRD, which is enough to
    // leave it out.
    fs::create_directory_symlink(elsewhere.path(), temp / "MRD");
    EXPECT_TRUE(orv::vek::get_user_log_folder_paths().empty());

    // Removes the link alone. If it stayed, the next line would find the folder in elsewhere and
    // create nothing.
    fs::remove(temp / "MRD");
    fs::create_directories(temp / "MRD" / "Orvanta");
    EXPECT_EQ(orv::vek::get_user_log_folder_paths(),
              std::vector<boost::filesystem::path>{(temp / "MRD" / "Orvanta").string()});
}

}  // namespace
