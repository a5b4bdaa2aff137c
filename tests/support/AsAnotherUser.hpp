#pragma once

#include "support/ChildProcess.hpp"
#include "support/ServiceProcess.hpp"

#include <sys/types.h>

#include <memory>

namespace orv::test {

// The service as an unprivileged user (root reads any file whatever its mode): the folders of
// its world are handed to that user, and it runs through setpriv.
class AsAnotherUser {
public:
    static constexpr uid_t user = 65534;

    static bool possible();

    explicit AsAnotherUser(const ServiceProcess& service);

    std::unique_ptr<ChildProcess> launch() const;

private:
    const ServiceProcess& service_;
};

}  // namespace orv::test
