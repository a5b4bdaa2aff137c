#pragma once

namespace orv::test {

// Whether this process may mount a tmpfs in a private mount namespace of its own (unshare -m),
// as the tests of a full disk do; containers without the right refuse it.
bool private_mounts_permitted();

}  // namespace orv::test
