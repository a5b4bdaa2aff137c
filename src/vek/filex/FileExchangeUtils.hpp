#pragma once

#include "vek/filex/AccessMode.hpp"

#include <boost/system/error_code.hpp>

#include <system_error>

namespace orv::vek::filex {

class FileExchangeUtils {
public:
    // Turns the error of a failed file-system call into the exception a page is answered with:
    // permission denied (EACCES or EPERM) gives the no-access exception of `mode` (w: write, x:
    // execute, any other mode: read); "no such file or directory" VekIoContentException "File or
    // directory not found"; any other error VekIoException "Failed to execute the action".
    // Returns when there is no error.
    static void validateErrorCode(const boost::system::error_code& ec, access_mode_t mode);
    static void validateErrorCode(const std::error_code& ec, access_mode_t mode);

    // The no-access exception of `mode`, as validateErrorCode raises it for "permission denied".
    [[noreturn]] static void throwNoAccess(access_mode_t mode);
};

}  // namespace orv::vek::filex
