/*
 * Runs one chromium process per call and collects its standard output, line by line, as the page's
 * DOM. A single deadline covers all the reading, and the exit code then decides between returning
 * the text and raising. Only the home folder is kept between calls.
 */
#include "support/HeadlessChromium.hpp"

#include "support/ChildProcess.hpp"
#include "support/TempFolder.hpp"

#include <algorithm>
#include <stdexcept>

namespace orv::test {
namespace {

// Virtual time the page may use; pending network requests hold it, so fetches finish within it.
constexpr char virtual_time_budget_ms[] = "20000";

}  // namespace

HeadlessChromium::HeadlessChromium(std::filesystem::path home) : home_(std::move(home)) {}

std::string HeadlessChromium::dumpDom(const std::string& url, std::chrono::seconds timeout) const
{
    // Declared before `chromium`, so it is destroyed after it and outlives the process object that
    // uses the folder.
    const TempFolder profile;
    ChildProcess::Options options;
    options.environment = environment_with({{"HOME", home_.string()},
                                            {"XDG_DATA_HOME", std::nullopt},
                                            {"XDG_CONFIG_HOME", (profile / "config").string()},
                                            {"XDG_CACHE_HOME", (profile / "cache").string()},
                                            {"DISPLAY", std::nullopt},
                                            {"WAYLAND_DISPLAY", std::nullopt}});
    options.discardStderr = true;
    ChildProcess chromium({"chromium", "--headless=new", "--no-sandbox", "--no-first-run",
                           "--user-data-dir=" + (profile / "data").string(),
                           std::string("--virtual-time-budget=") + virtual_time_budget_ms, "--dump-dom", url},
                          options);
    std::string dom;
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Never negative: 45 s into a time-out of 60 s a line may take 15 s, and after the deadline 0
    // ms.
    const auto left = [&] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          end - std::chrono::steady_clock::now()));
    };
    // The loop ends at the first empty result, whatever its cause; the exit code below settles
    // whether the DOM counts.
    while (const auto line = chromium.readLine(left())) {
        dom += *line + "\n";
    }
    // These five seconds come on top of `timeout`.
    const auto code = chromium.wait(std::chrono::seconds(5));
    if (!code || *code != 0) {
        throw std::runtime_error("chromium failed on " + url + " (exit " + (code ? std::to_string(*code) : "none") +
                                 "): " + dom);
    }
    return dom;
}

}  // namespace orv::test
