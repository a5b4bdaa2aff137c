#include "vek/utils/RequestLanguage.hpp"

#include <cpprest/http_headers.h>
#include <gtest/gtest.h>

namespace {

TEST(RequestLanguage, HeaderValueAsSentOrEnglish)
{
    const struct {
        const char* name;
        const char* value;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, "en"},
        {"X-Language-Code", "FR", "FR"},
        {"x-language-code", "nl", "nl"},
        {"X-LANGUAGE-CODE", "de-BE", "de-BE"},
        {"X-Language-Code", "", ""},
        {"Accept-Language", "fr", "en"},
    };
    for (const auto& c : cases) {
        web::http::http_headers headers;
        if (c.name) {
            headers.add(c.name, c.value);
        }
        EXPECT_EQ(orv::vek::language::get_request_language(headers), c.expected) << (c.name ? c.name : "none");
    }
}

}  // namespace
