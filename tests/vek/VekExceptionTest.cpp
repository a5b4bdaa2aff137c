/*
 * Raises each exception class of the family through FRAMEWORK_THROW and checks what a handler
 * sees: the code from error_code_of, the text of what() and the base classes it can be caught by.
 * One table of throwing functions feeds the first two tests, which walk it with different
 * handlers. The remaining tests throw directly to cover catching by base class, a nested cause and
 * the code that JwtException carries in the object.
 */
#include "vek/ExceptionCode.hpp"
#include "vek/JwtException.hpp"
#include "vek/VekException.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using namespace orv::vek;

// One row: a function that throws, and what its exception must answer. The name is used in failure
// messages, and its prefix also decides whether EveryMemberIsAVekExceptionOverLogicError skips the
// row.
struct Case {
    const char* name;
    std::function<void()> raise;
    int code;
    const char* message;
};

// Builds a thrower for classes that take their message from the caller. The exception is
// constructed inside the lambda, so filling the table throws nothing; the throw happens when raise
// is called.
template <class E>
std::function<void()> given()
{
    return [] { FRAMEWORK_THROW(E("given message")); };
}

// The counterpart of given for classes that can be built without arguments and then supply their
// own message. VekWrongCardException is in the table both ways, because it has a default text and
// also accepts another.
template <class E>
std::function<void()> fixed()
{
    return [] { FRAMEWORK_THROW(E()); };
}

// Every member of the family, the code its class answers and the text what() reports.
const Case family[] = {
    {"VekException", given<VekException>(), 900, "given message"},
    {"VekWrongCardException", fixed<VekWrongCardException>(), 102,
     "The card on the reader is not a valid Belgium eID card."},
    {"VekWrongCardException with the EMV library's message", given<VekWrongCardException>(), 102, "given message"},
    {"VekAgentException", fixed<VekAgentException>(), 500, "Unknown agent"},
    {"VekUnknownAgentException", fixed<VekUnknownAgentException>(), 501, "Unknown agent"},
    {"VekNoRegisteredAgentException", given<VekNoRegisteredAgentException>(), 502, "given message"},
    {"VekConfigurationException", given<VekConfigurationException>(), 901, "given message"},
    {"VekInvalidContainerConfigException", given<VekInvalidContainerConfigException>(), 902, "given message"},
    {"VekDialogException", given<VekDialogException>(), 114, "given message"},
    {"VekFailedToRetrievePinFromDialogException", given<VekFailedToRetrievePinFromDialogException>(), 115,
     "given message"},
    {"VekHttpHeaderException", given<VekHttpHeaderException>(), 802, "given message"},
    {"VekHttpHeaderXAuthenticationTokenMissingException",
     given<VekHttpHeaderXAuthenticationTokenMissingException>(), 803, "given message"},
    {"VekHttpHeaderInvalidXAuthenticationTokenException",
     given<VekHttpHeaderInvalidXAuthenticationTokenException>(), 804, "given message"},
    {"VekHttpHeaderOriginRefererMissingException", fixed<VekHttpHeaderOriginRefererMissingException>(), 805,
     "Origin and Referer missing in the HTTP headers"},
    {"VekHttpHeaderXRelayStateMissingException", given<VekHttpHeaderXRelayStateMissingException>(), 806,
     "given message"},
    {"VekHttpHeaderInvalidXRelayStateException", given<VekHttpHeaderInvalidXRelayStateException>(), 807,
     "given message"},
    {"VekIoException", given<VekIoException>(), 301, "given message"},
    {"VekIoFileAlreadyExistsException", given<VekIoFileAlreadyExistsException>(), 302, "given message"},
    {"VekIoNoReadAccessException", fixed<VekIoNoReadAccessException>(), 351, "No access to upload the file"},
    {"VekIoNoWriteAccessException", given<VekIoNoWriteAccessException>(), 352, "given message"},
    {"VekIoNoExecuteAccessException", fixed<VekIoNoExecuteAccessException>(), 353, "User has no execute rights"},
    {"VekIoFileTransferException", given<VekIoFileTransferException>(), 354, "given message"},
    {"VekIoNotificationException", given<VekIoNotificationException>(), 355, "given message"},
    {"VekIoTypeNotFoundException", given<VekIoTypeNotFoundException>(), 356, "given message"},
    {"VekIoTypeAlreadyExistsException", given<VekIoTypeAlreadyExistsException>(), 357, "given message"},
    {"VekIoContentException", given<VekIoContentException>(), 358, "given message"},
    {"VekIoContainerInfoException", given<VekIoContainerInfoException>(), 359, "given message"},
    {"VekIoEntityNotFoundException", given<VekIoEntityNotFoundException>(), 360, "given message"},
    {"VekIoEntityAlreadyExistsException", given<VekIoEntityAlreadyExistsException>(), 361, "given message"},
    {"VekSessionException", given<VekSessionException>(), 400, "given message"},
    {"VekNoActiveSessionException", given<VekNoActiveSessionException>(), 401, "given message"},
    {"VekUnknownSessionException", fixed<VekUnknownSessionException>(), 402, "Unknown session"},
    {"VekSecurityException", given<security::VekSecurityException>(), 299, "given message"},
    {"VekSecurityNoPrivateKeyException", given<security::VekSecurityNoPrivateKeyException>(), 206,
     "given message"},
    {"VekSecurityLogFileNotAllowedException", given<security::VekSecurityLogFileNotAllowedException>(), 208,
     "given message"},
    {"JwtException", [] { FRAMEWORK_THROW(security::JwtException("given message", error_code_t::jwt_expired)); },
     205, "given message"},
    {"std::runtime_error", [] { throw std::runtime_error("given message"); }, 900, "given message"},
    {"framework::InvalidArgumentException", given<framework::InvalidArgumentException>(), 900, "given message"},
};

// The message and the code's published text are separate things: VekAgentException answers 500 but
// reports "Unknown agent", whereas the table for error_message has "Agent error" for 500. Rows
// from outside the family, such as std::runtime_error, must answer 900.
TEST(VekException, EachClassAnswersItsCodeAndMessage)
{
    for (const Case& c : family) {
        // The try block is inside the loop, so a row that fails does not keep the later rows from
        // being checked.
        try {
            c.raise();
            ADD_FAILURE() << c.name << " did not throw";
        } catch (const std::exception& e) {
            // Only a std::exception reference is passed, so error_code_of has to find the code
            // from the object's dynamic type.
            EXPECT_EQ(static_cast<int>(error_code_of(e)), c.code) << c.name;
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
}

// Checks the ancestry of each row that belongs to the family. Whether a row throws at all is
// checked by EachClassAnswersItsCodeAndMessage.
TEST(VekException, EveryMemberIsAVekExceptionOverLogicError)
{
    for (const Case& c : family) {
        // rfind with position 0 can match only at the start, so this is a prefix test. It skips
        // the two rows whose classes are not VekExceptions; another such row needs one of these
        // prefixes in its name.
        if (std::string(c.name).rfind("std::", 0) == 0 || std::string(c.name).rfind("framework::", 0) == 0) {
            continue;
        }
        try {
            c.raise();
        } catch (const VekException& e) {
            // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, so a
            // wrong base becomes a failure that names the row.
            EXPECT_NE(dynamic_cast<const std::logic_error*>(&e), nullptr) << c.name;
        } catch (...) {
            // Reached by anything that the handler above does not match, so a class that lost its
            // VekException base is reported by name.
            ADD_FAILURE() << c.name << " is not a VekException";
        }
    }
}

// EXPECT_THROW passes when a handler for the named type matches, so a derived exception satisfies
// its base. Callers that catch a whole group, such as VekIoException, rely on these relations.
TEST(VekException, SubclassesAreCaughtByTheirBases)
{
    EXPECT_THROW(FRAMEWORK_THROW(VekInvalidContainerConfigException("x")), VekConfigurationException);
    EXPECT_THROW(FRAMEWORK_THROW(VekIoNotificationException("x")), VekIoException);
    EXPECT_THROW(FRAMEWORK_THROW(VekUnknownAgentException()), VekAgentException);
    EXPECT_THROW(FRAMEWORK_THROW(VekNoRegisteredAgentException("x")), VekAgentException);
    EXPECT_THROW(FRAMEWORK_THROW(VekFailedToRetrievePinFromDialogException("x")), VekDialogException);
    EXPECT_THROW(FRAMEWORK_THROW(security::VekSecurityNoPrivateKeyException("x")), security::VekSecurityException);
    EXPECT_THROW(FRAMEWORK_THROW(security::JwtException("x", error_code_t::jwt_malformed)), VekException);
}

// A class with a fixed text must still carry the exception that led to it: what() stays "Unknown
// agent", while nested() holds the runtime_error.
TEST(VekException, FixedMessageKeepsTheNestedCause)
{
    try {
        try {
            throw std::runtime_error("registry lookup failed");
        } catch (...) {
            // std::current_exception is called while the runtime_error is still being handled;
            // outside a handler it would return a null pointer.
            FRAMEWORK_THROW(VekUnknownAgentException(std::current_exception()));
        }
    } catch (const VekUnknownAgentException& e) {
        EXPECT_STREQ(e.what(), "Unknown agent");
        // Must be fatal, because rethrowing a null exception_ptr on the next line is undefined
        // behaviour.
        ASSERT_TRUE(e.nested());
        EXPECT_THROW(std::rethrow_exception(e.nested()), std::runtime_error);
    }
}

// JwtException gets its code as a constructor argument, so the code has to travel with the object
// through each copy.
TEST(VekException, JwtCodeSurvivesCopies)
{
    try {
        const security::JwtException original("JWT token is expired.", error_code_t::jwt_expired);
        const security::JwtException copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
        // Throws from a named object instead of a temporary, so the exception in flight is itself
        // made from a copy.
        FRAMEWORK_THROW(copy);
    } catch (const VekException& e) {
        // The handler has a reference to the base, which leaves the thrown object whole. The
        // reference cast then copies the full JwtException, and would throw std::bad_cast if
        // another type had arrived.
        const security::JwtException caught = dynamic_cast<const security::JwtException&>(e);
        EXPECT_EQ(caught.code(), error_code_t::jwt_expired);
        EXPECT_EQ(error_code_of(caught), error_code_t::jwt_expired);
    }
}

}  // namespace
