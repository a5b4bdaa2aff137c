#pragma once

#include <string>
#include <vector>

namespace windows::service::detail {

// What the service wrapper needs of a service object.
class IWindowsService {
public:
    virtual ~IWindowsService() = default;
    // Does the service's work; returns when it is over (after stop or pause).
    virtual void run(const std::vector<std::string>& arguments) = 0;
    // Ends the work so that run returns; may be called more than once.
    virtual void stop() = 0;
    virtual void pause() = 0;
    // Resumes the work after a pause; like run, returns when it is over.
    virtual void onContinue() = 0;
};

}  // namespace windows::service::detail
