#pragma once

#include "support/HttpsClient.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace orv::test {

// The boolean "data" of a success answer (status 200, "success" true); a test failure and
// nullopt for any other answer.
inline std::optional<bool> success_flag(const HttpsReply& reply)
{
    if (reply.status != 200 || !reply.json().at("success").as_bool()) {
        ADD_FAILURE() << reply.status << " " << reply.body;
        return std::nullopt;
    }
    return reply.json().at("data").as_bool();
}

// The "code" of an error answer, -1 without one; a test failure when the status is not 412.
inline int failure_code(const HttpsReply& reply)
{
    EXPECT_EQ(reply.status, 412) << reply.body;
    const auto json = reply.json();
    return json.has_field("code") ? json.at("code").as_integer() : -1;
}

}  // namespace orv::test
