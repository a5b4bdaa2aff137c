#include "vek/server/Url.hpp"

#include "framework/BasicException.hpp"

#include <gtest/gtest.h>

namespace {

using orv::vek::server::Url;

TEST(Url, ParsesAbsoluteUrls)
{
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        unsigned port;
        const char* target;
        const char* hostHeader;
    };
    const Case cases[] = {
        {"https://cdn.example.test/packages/beid.zip", "https", "cdn.example.test", 443, "/packages/beid.zip", "cdn.example.test"},
        {"HTTP://Host:8080", "http", "Host", 8080, "/", "Host:8080"},
        {"http://host?x=1#part", "http", "host", 80, "/?x=1", "host"},
        {"https://user:secret@host:443/a#b", "https", "host", 443, "/a", "host"},
        {"http://[::1]:10443/x", "http", "::1", 10443, "/x", "[::1]:10443"},
        {"ftp://host/file", "ftp", "host", 0, "/file", "host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Url url = Url::parse(c.text);
        EXPECT_EQ(url.scheme, c.scheme);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.target, c.target);
        EXPECT_EQ(url.hostHeader(), c.hostHeader);
    }
}

TEST(Url, RefusesTextThatIsNoAbsoluteUrl)
{
    for (const char* text : {"", "host/x", "://host", "1http://host", "http://", "http://:80/", "http://host:0/",
                             "http://host:65536/", "http://host:8a/", "http://[::1/", "http://[nothost]/", "http://host/a b",
                             "http://host/\x7f"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Url::parse(text), framework::InvalidArgumentException);
    }
}

TEST(Url, ResolvesRedirectLocations)
{
    const Url base = Url::parse("https://host:8443/dir/file.zip?x=1");
    struct Case {
        const char* location;
        const char* expected;  // scheme://host:port + target
    };
    const Case cases[] = {
        {"http://other/y", "http://other:80/y"},
        {"//other/y", "https://other:443/y"},
        {"/root", "https://host:8443/root"},
        {"next.zip", "https://host:8443/dir/next.zip"},
        {"?v=2", "https://host:8443/dir/file.zip?v=2"},
        {"../up/./next.zip?a=../b", "https://host:8443/up/next.zip?a=../b"},
        {"/../../x/..", "https://host:8443/"},
        {"/go?to=http://other/", "https://host:8443/go?to=http://other/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        const Url url = base.resolve(c.location);
        EXPECT_EQ(url.scheme + "://" + url.host + ":" + std::to_string(url.port) + url.target, c.expected);
    }
}

}  // namespace
