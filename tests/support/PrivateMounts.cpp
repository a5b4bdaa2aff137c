/*
 * Lets a short-lived shell under unshare try a tmpfs on /mnt, then on /tmp; exit code 0 means
 * permitted.
 */
#include "support/PrivateMounts.hpp"

#include "support/ChildProcess.hpp"

#include <chrono>

namespace orv::test {

bool private_mounts_permitted()
{
    ChildProcess probe({"unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                        "mount -t tmpfs tmpfs /mnt 2>/dev/null || mount -t tmpfs tmpfs /tmp"});
    return probe.wait(std::chrono::seconds(10)) == 0;
}

}  // namespace orv::test
