#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace orv::test {

// Debian's chromium without a display, in a home of the test's (HOME, so it reads that home's NSS
// databases) and a fresh profile. No flag weakens certificate checks; --no-sandbox only lets it
// run as root.
class HeadlessChromium {
public:
    explicit HeadlessChromium(std::filesystem::path home);

    // The page's DOM once it has loaded and its fetches have settled (virtual time lets the page's
    // network requests finish before the DOM is taken); raises std::runtime_error when chromium
    // fails or does not end within the time-out.
    std::string dumpDom(const std::string& url, std::chrono::seconds timeout = std::chrono::seconds(60)) const;

private:
    std::filesystem::path home_;
};

}  // namespace orv::test
