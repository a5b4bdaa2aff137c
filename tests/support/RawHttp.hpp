#pragma once

#include <string>

namespace orv::test {

// Sends `request` (a whole HTTP/1.1 request as text) to 127.0.0.1:`port` over plain TCP and
// returns everything the server answers until it closes the connection (send
// "Connection: close"). Waits at most `timeoutSeconds` for each read. cpprestsdk's own
// http_client leaks tasks at process exit, which LeakSanitizer reports at random, so tests
// talk to listeners through this instead.
std::string exchangeHttp(int port, const std::string& request, int timeoutSeconds = 10);

// The status code of a raw HTTP response ("HTTP/1.1 200 OK..." gives 200); 0 when there is none.
int httpStatus(const std::string& response);

}  // namespace orv::test
