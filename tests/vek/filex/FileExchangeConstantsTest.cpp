/*
 * Pins the words for sort order and type status, and the exception that a failed file operation
 * turns into. Words are read in either case, but must match whole, and a refusal carries a fixed
 * message for its kind. Error codes go in as a number, a category and the access mode that was
 * wanted; the mode picks the code when access was denied, and the category must make no
 * difference.
 */
#include "vek/filex/FileExchangeUtils.hpp"
#include "vek/filex/VekFileExchangeConstants.hpp"

#include "vek/ExceptionCode.hpp"
#include "vek/VekException.hpp"
#include "support/ExceptionMessage.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace {

using namespace orv::vek::filex;
using framework::InvalidArgumentException;

TEST(FileExchangeConstants, WordsReadInAnyCaseAndOthersAreRefused)
{
    EXPECT_EQ(file_sort_from_string("asc"), file_sort_t::asc);
    EXPECT_EQ(file_sort_from_string("DESC"), file_sort_t::desc);
    EXPECT_EQ(file_sort_from_string("Desc"), file_sort_t::desc);
    EXPECT_EQ(type_status_from_string("Unmapped"), type_status_t::unmapped);
    EXPECT_EQ(type_status_from_string("MAPPED"), type_status_t::mapped);
    EXPECT_EQ(type_status_to_string(type_status_t::unmapped), "unmapped");
    EXPECT_EQ(type_status_to_string(type_status_t::mapped), "mapped");

    // Wrapping the calls as void functions drops their results, so both reading and writing
    // conversions fit one table. "descending" begins with "desc" and "map" is the start of
    // "mapped", which shows that a partial match is refused. The value 2 is a status that has no
    // word.
    const struct {
        std::function<void()> call;
        const char* message;
    } refused[] = {
        {[] { file_sort_from_string("descending"); }, "Invalid file sort type"},
        {[] { file_sort_from_string(""); }, "Invalid file sort type"},
        {[] { type_status_from_string("map"); }, "Invalid type status type"},
        {[] { type_status_to_string(static_cast<type_status_t>(2)); }, "Invalid type status type"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(orv::test::messageOf<InvalidArgumentException>(c.call), c.message);
    }
}

// Each failed call's error to the code a page receives, for both error-code families.
TEST(FileExchangeUtils, ValidateErrorCodeGivesTheCodeOfTheFailure)
{
    using orv::vek::error_code_t;
    // With EACCES the mode decides: w gives no_write_access and x gives no_execute_access, while
    // r, rw and even none give no_read_access. ENOENT gives content_not_found for both r and w. A
    // null message means that the text is not compared for that row.
    const struct {
        int error;
        access_mode_t mode;
        error_code_t code;
        const char* message;
    } cases[] = {
        {EACCES, w, error_code_t::no_write_access, "User has no write rights"},
        {EPERM, w, error_code_t::no_write_access, "User has no write rights"},
        {EACCES, r, error_code_t::no_read_access, nullptr},
        {EACCES, rw, error_code_t::no_read_access, nullptr},
        {EACCES, none, error_code_t::no_read_access, nullptr},
        {EACCES, x, error_code_t::no_execute_access, "User has no execute rights"},
        {ENOENT, w, error_code_t::content_not_found, "File or directory not found"},
        {ENOENT, r, error_code_t::content_not_found, "File or directory not found"},
        {EEXIST, w, error_code_t::io_error, "Failed to execute the action"},
        {ENOTDIR, r, error_code_t::io_error, "Failed to execute the action"},
    };
    for (const auto& c : cases) {
        // The same errno value is passed in three categories, two from the standard library and
        // one from Boost. Code that compared against a single category would miss the others. The
        // list is built anew for each row because its lambdas refer to the current c.
        for (const std::function<void()>& call : std::vector<std::function<void()>>{
                 [&] { FileExchangeUtils::validateErrorCode(std::error_code(c.error, std::generic_category()), c.mode); },
                 [&] { FileExchangeUtils::validateErrorCode(std::error_code(c.error, std::system_category()), c.mode); },
                 [&] {
                     FileExchangeUtils::validateErrorCode(
                         boost::system::error_code(c.error, boost::system::system_category()), c.mode);
                 }}) {
            // Returning without a throw is recorded as a failure, and an exception of another type
            // passes this handler and fails the test.
            try {
                call();
                ADD_FAILURE() << c.error;
            } catch (const orv::vek::VekIoException& exception) {
                EXPECT_EQ(orv::vek::error_code_of(exception), c.code) << c.error << " " << c.mode;
                if (c.message != nullptr) {
                    EXPECT_STREQ(exception.what(), c.message);
                }
            }
        }
    }
    // A default-made code has the value 0, which means success, so callers may pass on the result
    // of an operation without testing it first.
    EXPECT_NO_THROW(FileExchangeUtils::validateErrorCode(std::error_code(), w));
    EXPECT_NO_THROW(FileExchangeUtils::validateErrorCode(boost::system::error_code(), r));
}

}  // namespace
