#pragma once

#include "support/FileExchangeService.hpp"
#include "support/MappedFolders.hpp"
#include "support/TempFolder.hpp"

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orv::test {

// A page calling the file-exchange container of the real service over HTTPS, with folders to
// map: each answer as its "code" (0 for success) and its "data".
class ContainerPage : public ::testing::Test {
protected:
    static constexpr int success = 0;
    struct Answer {
        int code = success;
        web::json::value data;
    };

    ContainerPage()
    {
        fx.process().setSetting("log_level", "\"debug\"");
        fx.start();
    }

    Answer post(const std::string& route, const std::string& body)
    {
        const auto reply = fx.post(route, body);
        const web::json::value answer = reply.json();
        if (reply.status == 200 && answer.at("success").as_bool()) {
            return {success, answer.at("data")};
        }
        EXPECT_EQ(reply.status, 412) << route << " " << reply.body;
        return {answer.at("code").as_integer(), web::json::value::null()};
    }

    // create-type without a dialog.
    void map(const std::string& entity, const std::string& type, const std::filesystem::path& folder)
    {
        ASSERT_EQ(post("create-type", create_type_body(entity, type, folder)).code, success) << type;
    }

    // A file the folders' owner could have made.
    static void put(const std::filesystem::path& path, const std::string& content = {})
    {
        writeFile(path, content);
        MappedFolders::giveToOwner(path);
    }

    static std::vector<std::string> namesOf(const web::json::value& files)
    {
        std::vector<std::string> names;
        for (const auto& file : files.at("files").as_array()) {
            names.push_back(file.at("name").as_string());
        }
        return names;
    }

    FileExchangeService fx{ORV_VEK_SERVICE_PATH, ORV_FILEX_CONTAINER_PATH};
    MappedFolders folders;
};

}  // namespace orv::test
