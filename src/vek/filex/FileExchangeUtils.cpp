/*
 * Turns the error codes of file-system calls into exceptions that depend on the attempted access.
 * Both validateErrorCode overloads hand their library's error constants to one template, so Boost
 * and standard codes follow the same branches.
 */
#include "vek/filex/FileExchangeUtils.hpp"

#include "vek/VekException.hpp"

#include <cerrno>

namespace orv::vek::filex {

namespace {

// Both error-code families meet here as the generic condition their codes stand for.
template <typename ErrorCode, typename Errc>
void validate(const ErrorCode& ec, access_mode_t mode, Errc denied, Errc notPermitted, Errc missing)
{
    if (!ec) {
        return;
    }
    // Either condition can stand for refused access, depending on the system and the call, so both
    // end in the exception for mode.
    if (ec == denied || ec == notPermitted) {
        FileExchangeUtils::throwNoAccess(mode);
    }
    if (ec == missing) {
        FRAMEWORK_THROW(VekIoContentException("File or directory not found"));
    }
    FRAMEWORK_THROW(VekIoException("Failed to execute the action"));
}

}  // namespace

void FileExchangeUtils::throwNoAccess(access_mode_t mode)
{
    if (mode == w) {
        FRAMEWORK_THROW(VekIoNoWriteAccessException("User has no write rights"));
    }
    if (mode == x) {
        FRAMEWORK_THROW(VekIoNoExecuteAccessException());
    }
    // Modes other than w and x end here, so the function cannot return, as its noreturn attribute
    // requires.
    FRAMEWORK_THROW(VekIoNoReadAccessException());
}

void FileExchangeUtils::validateErrorCode(const boost::system::error_code& ec, access_mode_t mode)
{
    using boost::system::errc::errc_t;
    validate(ec, mode, errc_t::permission_denied, errc_t::operation_not_permitted, errc_t::no_such_file_or_directory);
}

void FileExchangeUtils::validateErrorCode(const std::error_code& ec, access_mode_t mode)
{
    validate(ec, mode, std::errc::permission_denied, std::errc::operation_not_permitted,
             std::errc::no_such_file_or_directory);
}

}  // namespace orv::vek::filex
