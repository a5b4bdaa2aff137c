#pragma once

namespace orv::test {

// Connections on IPv4 whose local end is `port` and which the local side has not closed yet
// (established, or closed by the peer only): the server side of what clients opened to a
// listener on that port. Read from /proc/net/tcp, so it counts every process's sockets.
int openServerConnections(int port);

}  // namespace orv::test
