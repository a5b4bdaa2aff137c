/*
 * Turns an error code into its fixed English text. The texts sit in a table built at compile time,
 * and error_message finds an entry by binary search on the numeric code. That search relies on the
 * table's order, which a static_assert checks at each build. A new entry therefore goes in at its
 * numeric place, not at the end.
 */
#include "vek/ErrorCode.hpp"

#include <algorithm>
#include <iterator>

namespace orv::vek {
namespace {

// One row of the table. The text points to a string literal, which lives as long as the program,
// so the row owns nothing.
struct ErrorText {
    error_code_t code;
    const char* text;
};

// In ascending order of code, for the binary search below. The texts are compared by
// callers and pages, so they stay exactly as published, odd spellings included.
constexpr ErrorText error_texts[] = {
    {error_code_t::card_reader_error, "Card reader error"},
    {error_code_t::no_reader_found, "No reader found"},
    {error_code_t::card_error, "Card error"},
    {error_code_t::card_not_present, "Card not present"},
    {error_code_t::wrong_card, "Wrong card"},
    {error_code_t::wrong_pin_two_tries_remaining, "Wrong pin, 2 tries remaining"},
    {error_code_t::wrong_pin_one_try_remaining, "Wrong pin, 1 try remaining"},
    {error_code_t::pin_blocked, "Pin blocked"},
    {error_code_t::invalid_pin, "Invalid Pin"},
    {error_code_t::verify_pin_not_supported, "Verify Pin not supported on reader"},
    {error_code_t::application_locked, "Application locked"},
    {error_code_t::verify_pin_cancelled, "Verify Pin on reader cancelled"},
    {error_code_t::verify_pin_timed_out, "Verify Pin on reader timed out"},
    {error_code_t::wrong_pin_four_tries_remaining, "Wrong pin, 4 tries remaining"},
    {error_code_t::wrong_pin_three_tries_remaining, "Wrong pin, 3 tries remaining"},
    {error_code_t::puk_blocked, "Puk blocked"},
    {error_code_t::dialog_error, "Error displaying the dialog"},
    {error_code_t::dialog_pin_retrieval_failed, "Failed to retrieve the code from the os dialog"},
    {error_code_t::jwt_malformed, "JWT token is malformed"},
    {error_code_t::no_valid_certificate, "No valid certificate available"},
    {error_code_t::jwt_algorithm_not_supported, "JWT token algorithm is not supported"},
    {error_code_t::jwt_incorrect_signature, "JWT token has an incorrect signature"},
    {error_code_t::jwt_incorrect_uid, "JWT token UID is incorrect"},
    {error_code_t::jwt_expired, "JWT token is expired"},
    {error_code_t::no_private_key, "No private key found"},
    {error_code_t::jwt_missing_application, "JWT token is missing the application tag"},
    {error_code_t::log_files_not_allowed, "Not allowed to view the log files"},
    {error_code_t::security_error, "Security error"},
    {error_code_t::library_load_failed, "Failed to load the library"},
    {error_code_t::io_error, "IO error"},
    {error_code_t::file_already_exists, "File already exists"},
    {error_code_t::no_read_access, "User has no read access"},
    {error_code_t::no_write_access, "User has no write access"},
    {error_code_t::no_execute_access, "User has no execute access"},
    {error_code_t::file_transfer_failed, "Failed to transfer the file"},
    {error_code_t::notification_failed, "Failed to notify the user"},
    {error_code_t::type_not_found, "Type not found"},
    {error_code_t::type_already_exists, "Type already exists"},
    {error_code_t::content_not_found, "File or directory does not exist"},
    {error_code_t::container_info_not_available, "Container information not available"},
    {error_code_t::entity_not_found, "Entity not found"},
    {error_code_t::entity_already_exists, "Entity already exists"},
    {error_code_t::session_error, "Session error"},
    {error_code_t::no_active_session, "No active session found"},
    {error_code_t::invalid_session_id, "Invalid session id"},
    {error_code_t::agent_error, "Agent error"},
    {error_code_t::unknown_agent, "Unknown agent"},
    {error_code_t::no_agents_registered, "No agents registered"},
    {error_code_t::invalid_json, "Invalid json"},
    {error_code_t::invalid_arguments, "Invalid arguments"},
    {error_code_t::invalid_http_request, "Invalid HTTP Request"},
    {error_code_t::x_authentication_token_missing, "X-Authentication-Token is missing in the HTTP headers"},
    {error_code_t::invalid_x_authentication_token, "Invalid X-Authentication-Token in the HTTP headers"},
    {error_code_t::origin_and_referer_missing, "Origin and Referer are missing in the HTTP headers"},
    {error_code_t::x_relay_state_missing, "X-Relay-State is missing in the HTTP headers"},
    {error_code_t::invalid_x_relay_state, "Invalid X-Relay-State iin the HTTP headers"},
    {error_code_t::internal_error, "Internal error"},
    {error_code_t::invalid_configuration, "Invalid configuration"},
    {error_code_t::invalid_container_configuration, "Invalid container configuration"},
};

// Evaluated by the compiler for the static_assert below. Using >= rather than > also rejects two
// rows with the same code, so a code has at most one text.
constexpr bool sorted_by_code()
{
    // Starts at 1 because each step looks back at the row before. For example, 115 followed by 200
    // passes, while the same two rows swapped compare 200 >= 115 and give false.
    for (std::size_t i = 1; i < std::size(error_texts); ++i) {
        if (error_texts[i - 1].code >= error_texts[i].code) {
            return false;
        }
    }
    return true;
}
// An unsorted table would still compile without this, and the search could then miss rows that
// exist and answer "Internal error" for them. It checks order only: an enumerator that has no row
// does not stop the build.
static_assert(sorted_by_code(), "error_texts must stay in ascending order of code");

}  // namespace

std::string error_message(error_code_t code)
{
    // Gives the first row whose code is not less than the one asked for. Code 102 lands on its own
    // row, 116 lands on the row of 200 because nothing lies between, and 903 is past the last row
    // and gives the end.
    const auto entry = std::lower_bound(std::begin(error_texts), std::end(error_texts), code,
                                        [](const ErrorText& e, error_code_t c) { return e.code < c; });
    // The end test has to come first, as the end must not be dereferenced. The equality test
    // catches gaps: for 116 the row found holds 200, so its text must not be used.
    if (entry != std::end(error_texts) && entry->code == code) {
        return entry->text;
    }
    // Reached by values without a row, which an enum with a fixed underlying type can hold after a
    // cast. The text equals that of internal_error (900), so the text alone does not tell the two
    // apart.
    return "Internal error";
}

}  // namespace orv::vek
