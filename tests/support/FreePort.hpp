#pragma once

namespace orv::test {

// A TCP port on 127.0.0.1 that was free a moment ago, chosen at random below the kernel's
// ephemeral range. Another process may take it before the caller binds it, so callers retry on
// failure.
int freeLoopbackPort();

}  // namespace orv::test
