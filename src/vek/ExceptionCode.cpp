/*
 * Finds the error code for an exception from its runtime type. A JwtException answers with the
 * code it carries; other exceptions are tried against a table of clauses from top to bottom, and
 * the first match ends the search. Since a clause also matches classes derived from its own, a new
 * class needs its clause above that of its base. What matches nothing becomes internal_error.
 */
#include "vek/ExceptionCode.hpp"

#include "vek/JwtException.hpp"
#include "vek/VekException.hpp"

#include <iterator>

namespace orv::vek {
namespace {

// Shortens the table rows to the address of the matching is_exception_of instance. The order
// matters because of its dynamic_cast: a VekIoTypeNotFoundException is also a VekIoException, so
// with the io_error clause first it would give 301 instead of 356.
template <class E>
constexpr auto is_a = &is_exception_of<E>;

// Most derived class first: the first clause that matches decides.
const ExceptionClause clauses[] = {
    {is_a<VekWrongCardException>, error_code_t::wrong_card},
    {is_a<VekIoNoReadAccessException>, error_code_t::no_read_access},
    {is_a<VekIoNoWriteAccessException>, error_code_t::no_write_access},
    {is_a<VekIoNoExecuteAccessException>, error_code_t::no_execute_access},
    {is_a<VekIoFileTransferException>, error_code_t::file_transfer_failed},
    {is_a<VekIoNotificationException>, error_code_t::notification_failed},
    {is_a<VekIoTypeNotFoundException>, error_code_t::type_not_found},
    {is_a<VekIoTypeAlreadyExistsException>, error_code_t::type_already_exists},
    {is_a<VekIoContentException>, error_code_t::content_not_found},
    {is_a<VekIoContainerInfoException>, error_code_t::container_info_not_available},
    {is_a<VekIoEntityNotFoundException>, error_code_t::entity_not_found},
    {is_a<VekIoEntityAlreadyExistsException>, error_code_t::entity_already_exists},
    {is_a<VekIoFileAlreadyExistsException>, error_code_t::file_already_exists},
    {is_a<VekIoException>, error_code_t::io_error},
    {is_a<VekNoActiveSessionException>, error_code_t::no_active_session},
    {is_a<VekUnknownSessionException>, error_code_t::invalid_session_id},
    {is_a<VekSessionException>, error_code_t::session_error},
    {is_a<VekUnknownAgentException>, error_code_t::unknown_agent},
    {is_a<VekNoRegisteredAgentException>, error_code_t::no_agents_registered},
    {is_a<VekAgentException>, error_code_t::agent_error},
    {is_a<VekFailedToRetrievePinFromDialogException>, error_code_t::dialog_pin_retrieval_failed},
    {is_a<VekDialogException>, error_code_t::dialog_error},
    {is_a<VekInvalidContainerConfigException>, error_code_t::invalid_container_configuration},
    {is_a<VekConfigurationException>, error_code_t::invalid_configuration},
    {is_a<VekHttpHeaderInvalidXAuthenticationTokenException>, error_code_t::invalid_x_authentication_token},
    {is_a<VekHttpHeaderXAuthenticationTokenMissingException>, error_code_t::x_authentication_token_missing},
    {is_a<VekHttpHeaderXRelayStateMissingException>, error_code_t::x_relay_state_missing},
    {is_a<VekHttpHeaderInvalidXRelayStateException>, error_code_t::invalid_x_relay_state},
    {is_a<VekHttpHeaderOriginRefererMissingException>, error_code_t::origin_and_referer_missing},
    {is_a<VekHttpHeaderException>, error_code_t::invalid_http_request},
    {is_a<security::VekSecurityNoPrivateKeyException>, error_code_t::no_private_key},
    {is_a<security::VekSecurityLogFileNotAllowedException>, error_code_t::log_files_not_allowed},
    {is_a<security::VekSecurityException>, error_code_t::security_error},
};

}  // namespace

// Pass the exception as caught by reference. A copy made as a base class loses the derived type,
// and with it the specific code.
error_code_t error_code_of(const std::exception& exception)
{
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing. This test is
    // needed because JwtException derives directly from VekException and no clause matches it;
    // without it, an expired token would answer 900 instead of 205.
    if (const auto* jwt = dynamic_cast<const security::JwtException*>(&exception)) {
        return jwt->code();
    }
    // A VekUnknownSessionException, for example, fails the clause of its sibling
    // VekNoActiveSessionException, then matches its own and gives 402. A plain VekSessionException
    // fails both and gives 400.
    for (const ExceptionClause& clause : clauses) {
        if (clause.matches(exception)) {
            return clause.code;
        }
    }
    // A class without its own clause gets here only if none of its bases has one either; a new
    // subclass of VekIoException would already have given io_error.
    return error_code_t::internal_error;
}

}  // namespace orv::vek
