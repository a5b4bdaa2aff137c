/*
 * Checks the text that describeException makes of an exception: type and message on the first
 * line, then a line for each tag, then the nested exception, indented further. Some tests describe
 * an exception built in place, others throw one and describe what they catch. Only throws through
 * FRAMEWORK_THROW or from the library add a location line, and its text is replaced by a marker
 * before the comparison. Other tests look at the tags directly, to see how values become text and
 * that copies share them.
 */
#include "framework/ExceptionDescription.hpp"
#include "framework/memory/ByteBuffer.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>

namespace {

using framework::InvalidArgumentException;
using framework::describeException;
using framework::tag;

// The types are empty because only their names matter: they become the tag's label, with the
// unnamed namespace in front.
struct count_tag {};
struct name_tag {};

// Inherits the constructors, among them the one that takes a nested exception, and gives the chain
// a type from outside the library.
class CardFailure : public framework::runtime_exception {
public:
    using framework::runtime_exception::runtime_exception;
};

// Replaces each throw-location text, which holds a line number, with a marker.
std::string withoutLocations(const std::string& text)
{
    // The pattern stops at the line end, so lines after the location stay in the comparison. The
    // regex is static and so built once.
    static const std::regex location(R"(\[framework::throw_location_\]: [^\n]*)");
    return std::regex_replace(text, location, "[framework::throw_location_]: LOCATION");
}

TEST(ExceptionDescription, PlainExceptionIsOneLine)
{
    EXPECT_EQ(describeException(InvalidArgumentException("Bad input.")),
              "framework::InvalidArgumentException: Bad input.");
    EXPECT_EQ(describeException(std::runtime_error("boom")), "std::runtime_error: boom");
    // An empty message is replaced, so the line does not end after the colon.
    EXPECT_EQ(describeException(InvalidArgumentException("")), "framework::InvalidArgumentException: Unknown exception");
}

TEST(ExceptionDescription, TagsInOrderWithLocationLast)
{
    try {
        FRAMEWORK_THROW(InvalidArgumentException("Bad input.") << tag<count_tag>(42) << tag<name_tag>(std::string("x")));
    } catch (const InvalidArgumentException& e) {
        const std::string text = describeException(e);
        EXPECT_EQ(withoutLocations(text),
                  "framework::InvalidArgumentException: Bad input.\n"
                  "  [(anonymous namespace)::count_tag]: 42\n"
                  "  [(anonymous namespace)::name_tag]: x\n"
                  "  [framework::throw_location_]: LOCATION");
        // The marker hides the location's content, so the file and function names are looked for
        // in the untouched text.
        EXPECT_NE(text.find("ExceptionDescriptionTest.cpp:"), std::string::npos);
        EXPECT_NE(text.find("TestBody() ["), std::string::npos);
    }
}

TEST(ExceptionDescription, BadHexCharacterHasThreeLines)
{
    try {
        // The G is the first bad character, and the tag gives its code as a number, 71, not as a
        // letter.
        framework::memory::ByteBuffer::fromHexString("0G");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(withoutLocations(describeException(e)),
                  "framework::memory::InvalidHexStringException: The hex string contains invalid encoded characters\n"
                  "  [framework::memory::InvalidHexStringException::encoded_char_tag]: 71\n"
                  "  [framework::throw_location_]: LOCATION");
    }
}

TEST(ExceptionDescription, CopiesShareTags)
{
    InvalidArgumentException original("Shared.");
    InvalidArgumentException copy = original;
    // The tag is put on the copy and read from the original. Code that tags a copied exception
    // thus adds to the same set that a handler elsewhere reads.
    copy << tag<count_tag>(1);
    ASSERT_EQ(original.tags().size(), 1u);
    EXPECT_EQ(original.tags()[0].second, "1");
}

TEST(ExceptionDescription, NestedChainIsIndented)
{
    try {
        try {
            try {
                throw std::runtime_error("socket closed");
            } catch (...) {
                // std::current_exception has to be called inside the handler, where the inner
                // exception is still the current one. A plain throw adds no location, so the
                // expected text has none.
                throw CardFailure("Card gone.", std::current_exception()) << tag<count_tag>(2);
            }
        } catch (...) {
            throw InvalidArgumentException("Request failed.", std::current_exception()) << tag<name_tag>(std::string("r"));
        }
    } catch (const std::exception& e) {
        // Each level moves its lines in by four more blanks: the outer tag stands at 2, those of
        // CardFailure at 6.
        EXPECT_EQ(describeException(e),
                  "framework::InvalidArgumentException: Request failed.\n"
                  "  [(anonymous namespace)::name_tag]: r\n"
                  "  [framework::nested_exception]: (anonymous namespace)::CardFailure: Card gone.\n"
                  "      [(anonymous namespace)::count_tag]: 2\n"
                  "      [framework::nested_exception]: std::runtime_error: socket closed");
    }
}

TEST(ExceptionDescription, NestedNonStandardExceptionDoesNotEscape)
{
    std::exception_ptr nested;
    try {
        throw 42;
    } catch (...) {
        // The pointer keeps the thrown int alive after the handler ends.
        nested = std::current_exception();
    }
    std::string text;
    // An int has no message and is no std::exception, so a handler for that type alone would let
    // it escape from the description.
    EXPECT_NO_THROW(text = describeException(InvalidArgumentException("Outer.", nested)));
    EXPECT_EQ(text,
              "framework::InvalidArgumentException: Outer.\n"
              "  [framework::nested_exception]: Unknown exception");
}

TEST(ExceptionDescription, ErrorCodeAndCharacterTagTexts)
{
    CardFailure failure("Failed.");
    // An error code is written as its category and value. The character is written as a signed
    // number: E9 hex is 233, and 233 - 256 is -23.
    failure << tag<count_tag>(std::error_code(2, std::generic_category())) << tag<name_tag>('\xE9');
    EXPECT_EQ(failure.tags()[0].second, "generic:2");
    EXPECT_EQ(failure.tags()[1].second, "-23");
}

}  // namespace
