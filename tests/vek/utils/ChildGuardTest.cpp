#include "vek/utils/ChildGuard.hpp"

#include "support/ProcessStatus.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace {

using orv::vek::utils::detail::ChildGuard;
using orv::vek::utils::detail::output_t;

// The first line the child writes, waiting at most a few seconds for it.
std::string first_line(int fd)
{
    std::string line;
    char c = 0;
    while (line.empty() || line.back() != '\n') {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, 5000) != 1 || read(fd, &c, 1) != 1) {
            throw std::runtime_error("no line from the child");
        }
        line += c;
    }
    line.pop_back();
    return line;
}

// A capture that fails half-way (here by a thrown exception, as an allocation that fails would)
// leaves neither the child, nor a zombie of it, nor what it started in the background.
TEST(ChildGuard, AChildLeftWhileItsOutputIsReadIsKilledWithItsGroupAndReaped)
{
    pid_t child = -1;
    pid_t background = -1;
    try {
        ChildGuard guard("/bin/sh", {"sh", "-c", "sleep 300 & echo $!; exec yes"}, output_t::combined);
        ASSERT_TRUE(guard.started());
        child = guard.pid();
        background = std::stoi(first_line(guard.output()));
        throw std::runtime_error("the capture failed");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the capture failed");
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_TRUE(orv::test::children_of_this_process().empty());
    EXPECT_TRUE(orv::test::waitUntil([&] { return orv::test::has_ended(background); })) << "sleep " << background;
}

}  // namespace
