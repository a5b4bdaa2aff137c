#pragma once

#include "windows/service/WindowsService.hpp"

#include <string>

namespace windows::service {

// The control dispatcher: runs a service in the foreground and feeds it the signals as control
// requests (SIGTERM and SIGINT stop, SIGUSR1 pause, SIGUSR2 continue, SIGHUP a parameter
// change, which is not implemented). Pauses and continues that come faster than the service
// acts on them end in the state of the latest. Status changes are logged.
class WindowsServiceMain {
public:
    // Runs the service on its worker; returns on the calling thread once it is stopped. Raises
    // WindowsServiceException "Failed to start the service dispatcher." when the signals cannot
    // be taken over. One dispatcher per process at a time.
    static void startServiceCtrlDispatcher(const std::string& name, WindowsService service);
};

}  // namespace windows::service
