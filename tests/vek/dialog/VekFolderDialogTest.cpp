/*
 * Checks the folder dialog's request text and the agent's road through the dialog process. The
 * request is built as JSON, handed to a fake program as hex on its command line, and what that
 * program writes comes back as the chosen folder.
 */
#include "vek/dialog/VekFolderDialog.hpp"

#include "framework/memory/ByteBuffer.hpp"
#include "vek/config/VekConfig.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

namespace {

using orv::test::ScopedEnvironment;
using orv::vek::config::run_mode_t;

// Empty title, text and type are left out, while path and timeout are written even when empty or
// 0. The comparison is by text, so it also fixes the alphabetical order of the keys.
TEST(FolderDialog, RequestCarriesOnlyWhatIsGiven)
{
    EXPECT_EQ(orv::vek::dialog::make_folder_dialog_json("", "", "", 7, "/home/zoë").serialize(),
              R"({"path":"/home/zoë","timeout":7})");
    EXPECT_EQ(orv::vek::dialog::make_folder_dialog_json("Pick", "One", "folder-dialog", 0, "").serialize(),
              R"({"path":"","text":"One","timeout":0,"title":"Pick","type":"folder-dialog"})");
}

// In an agent the program's own dialog process is started with the request as hex, and what it
// writes is the answer.
TEST(FolderDialog, AgentRunsTheDialogProcessWithTheRequestAsHex)
{
    orv::test::TempFolder folder;
    const ScopedEnvironment calls("ORV_FAKE_CALLS", (folder / "calls").string());
    const ScopedEnvironment answer("ORV_FAKE_ANSWER", std::string("/home/zoë/Rechnungen"));
    const ScopedEnvironment exitCode("ORV_FAKE_EXIT_CODE", std::string("0"));
    for (const run_mode_t mode : {run_mode_t::client, run_mode_t::service}) {
        // Removes the record of the previous mode, so the file holds this run alone.
        std::filesystem::remove(folder / "calls");
        orv::vek::config::VekConfig config{"https://localhost", 10443, 30, "uid", folder.path().string(), ""};
        config.run_mode = mode;
        config.setExecPath(ORV_FAKE_VEK_SERVICE);

        EXPECT_EQ(orv::vek::dialog::open_folder_dialog(config, "/home/zoë", 12), "/home/zoë/Rechnungen");
        const std::string call = orv::test::readFile(folder / "calls");
        ASSERT_EQ(call.rfind("openfolderdialog ", 0), 0u) << call;
        // The prefix "openfolderdialog " has 17 characters; 18 also takes off the line break at
        // the end.
        const std::string hex = call.substr(17, call.size() - 18);
        // The hex digits must be upper case.
        EXPECT_EQ(hex.find_first_of("abcdef"), std::string::npos);
        const auto bytes = framework::memory::ByteBuffer::fromHexString(hex);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), R"({"path":"/home/zoë","timeout":12})");
    }
}

}  // namespace
