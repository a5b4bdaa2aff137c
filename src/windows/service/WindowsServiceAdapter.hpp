#pragma once

#include "windows/service/IWindowsService.hpp"

#include <utility>

namespace windows::service::detail {

// Forwards the service operations to a plain class T with run, stop, pause and onContinue.
template <class T>
class WindowsServiceAdapter final : public IWindowsService {
public:
    explicit WindowsServiceAdapter(T service) : service_(std::move(service)) {}

    void run(const std::vector<std::string>& arguments) override { service_.run(arguments); }
    void stop() override { service_.stop(); }
    void pause() override { service_.pause(); }
    void onContinue() override { service_.onContinue(); }

private:
    T service_;
};

}  // namespace windows::service::detail
