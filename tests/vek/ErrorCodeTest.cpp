/*
 * Checks the table behind error_message from both sides: each listed code must give its exact
 * text, and numbers outside the table must fall back to the text of code 900. The codes are plain
 * integers cast to error_code_t, so the table does not depend on the names of the enumerators. A
 * separate test ties a sample of those names to their numbers and fixes the size of the type.
 */
#include "vek/ErrorCode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using orv::vek::error_code_t;
using orv::vek::error_message;

// One row of the expected table. The code is an int rather than an enumerator, so a renumbered
// enumerator cannot change the expectation along with it.
struct CodeText {
    int code;
    const char* text;
};

// The published table: pages compare these texts, typos included.
const CodeText published[] = {
    {0, "Card reader error"},
    {1, "No reader found"},
    {100, "Card error"},
    {101, "Card not present"},
    {102, "Wrong card"},
    {103, "Wrong pin, 2 tries remaining"},
    {104, "Wrong pin, 1 try remaining"},
    {105, "Pin blocked"},
    {106, "Invalid Pin"},
    {107, "Verify Pin not supported on reader"},
    {108, "Application locked"},
    {109, "Verify Pin on reader cancelled"},
    {110, "Verify Pin on reader timed out"},
    {111, "Wrong pin, 4 tries remaining"},
    {112, "Wrong pin, 3 tries remaining"},
    {113, "Puk blocked"},
    {114, "Error displaying the dialog"},
    {115, "Failed to retrieve the code from the os dialog"},
    {200, "JWT token is malformed"},
    {201, "No valid certificate available"},
    {202, "JWT token algorithm is not supported"},
    {203, "JWT token has an incorrect signature"},
    {204, "JWT token UID is incorrect"},
    {205, "JWT token is expired"},
    {206, "No private key found"},
    {207, "JWT token is missing the application tag"},
    {208, "Not allowed to view the log files"},
    {299, "Security error"},
    {300, "Failed to load the library"},
    {301, "IO error"},
    {302, "File already exists"},
    {351, "User has no read access"},
    {352, "User has no write access"},
    {353, "User has no execute access"},
    {354, "Failed to transfer the file"},
    {355, "Failed to notify the user"},
    {356, "Type not found"},
    {357, "Type already exists"},
    {358, "File or directory does not exist"},
    {359, "Container information not available"},
    {360, "Entity not found"},
    {361, "Entity already exists"},
    {400, "Session error"},
    {401, "No active session found"},
    {402, "Invalid session id"},
    {500, "Agent error"},
    {501, "Unknown agent"},
    {502, "No agents registered"},
    {800, "Invalid json"},
    {801, "Invalid arguments"},
    {802, "Invalid HTTP Request"},
    {803, "X-Authentication-Token is missing in the HTTP headers"},
    {804, "Invalid X-Authentication-Token in the HTTP headers"},
    {805, "Origin and Referer are missing in the HTTP headers"},
    {806, "X-Relay-State is missing in the HTTP headers"},
    {807, "Invalid X-Relay-State iin the HTTP headers"},
    {900, "Internal error"},
    {901, "Invalid configuration"},
    {902, "Invalid container configuration"},
};

// Changing any text in the implementation fails here, even if it only corrects spelling. The
// comparison is by content only while error_message returns a string class; EXPECT_EQ on two char
// pointers would compare addresses.
TEST(ErrorCode, EveryCodeHasItsPublishedText)
{
    for (const CodeText& entry : published) {
        EXPECT_EQ(error_message(static_cast<error_code_t>(entry.code)), entry.text) << "code " << entry.code;
    }
}

// Samples the first code, the last one and some from the groups between. The size check holds the
// enumeration to four bytes.
TEST(ErrorCode, EnumeratorsHaveTheirNumbers)
{
    EXPECT_EQ(static_cast<int>(error_code_t::card_reader_error), 0);
    EXPECT_EQ(static_cast<int>(error_code_t::dialog_pin_retrieval_failed), 115);
    EXPECT_EQ(static_cast<int>(error_code_t::security_error), 299);
    EXPECT_EQ(static_cast<int>(error_code_t::no_read_access), 351);
    EXPECT_EQ(static_cast<int>(error_code_t::no_agents_registered), 502);
    EXPECT_EQ(static_cast<int>(error_code_t::invalid_x_relay_state), 807);
    EXPECT_EQ(static_cast<int>(error_code_t::invalid_container_configuration), 902);
    EXPECT_EQ(sizeof(error_code_t), 4u);
}

// Probes values next to the groups' edges, such as 116 after 115 and 350 before 351, along with a
// negative number and one above 16 bits. 900 is left out because its own text is the same as the
// fallback.
TEST(ErrorCode, ValuesInTheGapsAreInternalErrors)
{
    for (const int code : {-1, 2, 99, 116, 209, 298, 303, 350, 362, 403, 503, 600, 799, 808, 899, 903, 65536}) {
        EXPECT_EQ(error_message(static_cast<error_code_t>(code)), "Internal error") << "code " << code;
    }
}

}  // namespace
