// The front end asking and telling the user: a download that maps its type through the picker,
// and the notices that end a download or an upload, in the page's language, shown by a
// normal-mode agent in a desktop session of the test's own and answered with xdotool.
#include "support/AgentProcess.hpp"
#include "support/FileExchangeService.hpp"
#include "support/MappedFolders.hpp"
#include "support/SharedDialogSession.hpp"
#include "support/TempFolder.hpp"
#include "vek/plugin/filex/DownloadForm.hpp"

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orv::test::AgentProcess;
using orv::test::DialogSession;
using orv::test::FileExchangeService;
using orv::test::FormField;
using orv::test::HttpsReply;
using orv::test::MappedFolders;

constexpr auto answer_time = 30s;

class FrontEndNotice : public orv::test::SharedDialogSession {
protected:
    FrontEndNotice()
    {
        fx.process().setSetting("log_level", "\"debug\"");
        fx.start();
        page.emplace(fx.process().port(), fx.process().certificatePem());
        AgentProcess::Options options;
        options.environment = session().variables();
        agent_ = std::make_unique<AgentProcess>(fx.process(), "service", options);
        EXPECT_TRUE(fx.process().waitForLog("Registered new agent with port " + std::to_string(agent_->port()), 20s));
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::cerr << "--- service log\n" << fx.process().log() << "--- agent log\n" << agent_->log() << "\n";
        }
    }

    std::future<HttpsReply> send(const std::string& route, const std::string& body, const std::string& contentType,
                                 const std::optional<std::string>& language) const
    {
        orv::test::HeaderList headers{{"Origin", FileExchangeService::page_origin}};
        if (language) {
            headers.emplace_back("X-Language-Code", *language);
        }
        return page->requestAsync("POST", std::string(FileExchangeService::base_path) + route, headers, body,
                                 contentType);
    }
    static HttpsReply got(std::future<HttpsReply>& reply)
    {
        EXPECT_EQ(reply.wait_for(answer_time), std::future_status::ready);
        return reply.get();
    }
    // Closes the notice of that exact title once it shows.
    static void acknowledge(const std::string& title)
    {
        session().focusWindow(title);
        session().xdotool().key("Return");
        EXPECT_TRUE(session().xdotool().waitUntilGone(title, DialogSession::window_timeout)) << title;
    }

    static std::vector<FormField> fields(const std::string& type, const std::string& filename)
    {
        return {{"entity", "Docs"}, {"type", type}, {"filename", filename}, {"notify_on_completion", "TRUE"},
                {"file", "bytes"}};
    }

    FileExchangeService fx{ORV_VEK_SERVICE_PATH, ORV_FILEX_CONTAINER_PATH};
    MappedFolders folders;
    std::unique_ptr<AgentProcess> agent_;
    std::optional<orv::test::HttpsClient> page;
};

// A download of a type not mapped yet asks for its folder; cancelled: 355, nothing stored.
TEST_F(FrontEndNotice, CancelledPickerOfAnImplicitTypeStoresNothing)
{
    const auto before = orv::test::treeOf(folders.base());
    auto cancelled = send("download",
                          orv::test::download_form({{"entity", "Docs"}, {"type", "New"}, {"filename", "a.txt"},
                                                    {"implicit_creation_type", "true"}, {"notify_on_completion", "true"},
                                                    {"file", "implicit"}}),
                          orv::test::download_form_type, std::nullopt);
    cancelPicker();
    EXPECT_EQ(got(cancelled).json().at("code").as_integer(), 355);
    EXPECT_EQ(fx.post("list-types", "{}").json().at("data").serialize(), "[]");
    EXPECT_EQ(orv::test::treeOf(folders.base()), before);
    EXPECT_NE(fx.process().log().find(R"("path":"","timeout":60,"type":"folder-dialog")"), std::string::npos);
}

// Chosen: the type is mapped to the folder and the file stored in it, then the notice.
TEST_F(FrontEndNotice, PickerOfAnImplicitTypeMapsItAndStoresTheFile)
{
    const fs::path chosen = folders.make("Chosen");
    auto stored = send("download",
                       orv::test::download_form({{"entity", "Docs"}, {"type", "New"}, {"filename", "a.txt"},
                                                 {"implicit_creation_type", "true"}, {"notify_on_completion", "true"},
                                                 {"file", "implicit"}}),
                       orv::test::download_form_type, "nl");
    // With no start folder the picker shows the recent files, where a typed location is not
    // taken: the home folder first.
    focusPicker();
    session().xdotool().key("alt+Home");
    choosePickerFolder(chosen);
    acknowledge("Download voltooid");
    const HttpsReply reply = got(stored);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(orv::test::readFile(chosen / "a.txt"), "implicit");
    const auto mapped = fx.post("list-type", R"({"entity":"Docs","type":"New"})").json();
    EXPECT_EQ(mapped.at("data").at("abs_path").as_string(), chosen.string());
}

TEST_F(FrontEndNotice, NoticesSpeakThePagesLanguage)
{
    const fs::path root = folders.make("Documents");
    ASSERT_EQ(fx.post("create-type", orv::test::create_type_body("Docs", "Invoices", root)).status, 200);
    folders.make("Documents/folder");
    const struct {
        std::optional<std::string> language;
        const char* success;
        const char* failure;
    } languages[] = {
        {"fr", "Téléchargement effectué", "Echec du téléchargement"},
        {"nl", "Download voltooid", "Download mislukt"},
        {"de", "Herunterladen abgeschlossen", "Herunterladen fehlgeschlagen"},
        {"FR", "Téléchargement effectué", "Echec du téléchargement"},
        {"fr-BE", "Download complete", "Download failed"},
        {std::nullopt, "Download complete", "Download failed"},
    };
    for (const auto& c : languages) {
        SCOPED_TRACE(c.language.value_or("none"));
        auto stored = send("download", orv::test::download_form(fields("Invoices", "a.txt")),
                           orv::test::download_form_type, c.language);
        EXPECT_EQ(got(stored).status, 200);
        acknowledge(c.success);
        // A target that cannot be written (a folder's name) fails after the container answered.
        auto failed = send("download", orv::test::download_form(fields("Invoices", "folder")),
                           orv::test::download_form_type, c.language);
        EXPECT_EQ(got(failed).json().at("code").as_integer(), 354);
        acknowledge(c.failure);
    }
    auto uploaded = send("upload", R"({"entity":"Docs","type":"Invoices","filename":"a.txt","notify_on_completion":true})",
                         "application/json", "nl");
    EXPECT_EQ(got(uploaded).body, "bytes");
    acknowledge("Upload voltooid");

    // No notice for the container's refusal nor for a form that is not one; the notice of the
    // next download is the only window that comes.
    auto refused = send("download", orv::test::download_form(fields("Nope", "a.txt")), orv::test::download_form_type, "de");
    EXPECT_EQ(got(refused).json().at("code").as_integer(), 356);
    auto json = send("download", R"({"notify_on_completion":"true"})", "application/json", "de");
    EXPECT_EQ(got(json).json().at("code").as_integer(), 801);
    auto last = send("download", orv::test::download_form(fields("Invoices", "b.txt")), orv::test::download_form_type, "nl");
    EXPECT_EQ(got(last).status, 200);
    acknowledge("Download voltooid");
    EXPECT_TRUE(session().xdotool().waitUntilGone("Herunterladen fehlgeschlagen", 0ms));
}

}  // namespace
