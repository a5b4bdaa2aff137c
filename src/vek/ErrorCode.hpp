/*
 * Fixes the numbers that failed requests report and declares the lookup of their texts. Values are
 * written out one by one, so adding an enumerator does not shift the others. A new one also needs
 * a row in the table of ErrorCode.cpp, or its text reads "Internal error".
 */
#pragma once

#include <cstdint>
#include <string>

namespace orv::vek {

// The number a failed request answers in "code"; pages compare both the number and its text.
enum class error_code_t : std::int32_t {
    // Zero is a failure here, so a value-initialised error_code_t means a card reader error and
    // not success.
    card_reader_error = 0,
    no_reader_found = 1,

    card_error = 100,
    card_not_present = 101,
    wrong_card = 102,
    // The number of tries left cannot be computed from the code: 103 means two, 104 one, 111 four
    // and 112 three.
    wrong_pin_two_tries_remaining = 103,
    wrong_pin_one_try_remaining = 104,
    pin_blocked = 105,
    invalid_pin = 106,
    verify_pin_not_supported = 107,
    application_locked = 108,
    verify_pin_cancelled = 109,
    verify_pin_timed_out = 110,
    wrong_pin_four_tries_remaining = 111,
    wrong_pin_three_tries_remaining = 112,
    puk_blocked = 113,
    dialog_error = 114,
    dialog_pin_retrieval_failed = 115,

    jwt_malformed = 200,
    no_valid_certificate = 201,
    jwt_algorithm_not_supported = 202,
    jwt_incorrect_signature = 203,
    jwt_incorrect_uid = 204,
    jwt_expired = 205,
    no_private_key = 206,
    jwt_missing_application = 207,
    log_files_not_allowed = 208,
    security_error = 299,

    library_load_failed = 300,
    io_error = 301,
    file_already_exists = 302,
    // The values jump from 302 to 351; a number in between, such as 303, has no text of its own.
    no_read_access = 351,
    no_write_access = 352,
    no_execute_access = 353,
    file_transfer_failed = 354,
    notification_failed = 355,
    type_not_found = 356,
    type_already_exists = 357,
    content_not_found = 358,
    container_info_not_available = 359,
    entity_not_found = 360,
    entity_already_exists = 361,

    session_error = 400,
    no_active_session = 401,
    invalid_session_id = 402,

    agent_error = 500,
    unknown_agent = 501,
    no_agents_registered = 502,

    invalid_json = 800,
    invalid_arguments = 801,
    invalid_http_request = 802,
    x_authentication_token_missing = 803,
    invalid_x_authentication_token = 804,
    origin_and_referer_missing = 805,
    x_relay_state_missing = 806,
    invalid_x_relay_state = 807,

    internal_error = 900,
    invalid_configuration = 901,
    invalid_container_configuration = 902,
};

// The fixed English text of a code, as pages receive it in "description"; a value
// without an entry gives "Internal error".
std::string error_message(error_code_t code);

}  // namespace orv::vek
