#pragma once

#include "windows/service/WindowsServiceAdapter.hpp"

#include <memory>
#include <type_traits>
#include <utility>

namespace windows::service {

// Move-only owner of one service object of any class with run, stop, pause and onContinue.
class WindowsService {
public:
    template <class T, std::enable_if_t<!std::is_same_v<std::decay_t<T>, WindowsService>, int> = 0>
    explicit WindowsService(T service)
        : impl_(std::make_unique<detail::WindowsServiceAdapter<T>>(std::move(service)))
    {
    }

    WindowsService(WindowsService&&) noexcept = default;
    WindowsService& operator=(WindowsService&&) noexcept = default;

    detail::IWindowsService& get() const { return *impl_; }

private:
    std::unique_ptr<detail::IWindowsService> impl_;
};

}  // namespace windows::service
