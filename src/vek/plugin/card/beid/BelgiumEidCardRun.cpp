/*
 * Translates eID exceptions into error codes and logs them for the template run. That template
 * asks eid_error_code first; with a code it calls log_eid_exception and builds the failure answer,
 * without one it rethrows and logs nothing.
 */
#include "vek/plugin/card/beid/BelgiumEidCardRun.hpp"

#include "beid/BeidPinException.hpp"
#include "framework/logging/Log.hpp"
#include "vek/ExceptionCode.hpp"

namespace orv::vek::card::beid {
namespace {

// Address of the test for class E, so a table row can name its class while the loop calls every
// test the same way.
template <class E>
constexpr auto is_a = &is_exception_of<E>;

// In this order: the PIN classes all derive from BeidCardException, so the first match decides.
const ExceptionClause eid_clauses[] = {
    {is_a<::beid::BeidInvalidPinException>, error_code_t::invalid_pin},
    {is_a<::beid::BeidPinBlockedException>, error_code_t::pin_blocked},
    {is_a<::beid::BeidWrongPinOneTryRemainingException>, error_code_t::wrong_pin_one_try_remaining},
    {is_a<::beid::BeidWrongPinTwoTriesRemainingException>, error_code_t::wrong_pin_two_tries_remaining},
    {is_a<::beid::BeidVerifyPinNotSupportedException>, error_code_t::verify_pin_not_supported},
    {is_a<::beid::BeidException>, error_code_t::card_error},
};

}  // namespace

// BeidException stands last in the table as the catch-all; placed earlier it would hide the PIN
// rows after it. An empty result makes run rethrow.
std::optional<error_code_t> eid_error_code(const std::exception& exception)
{
    for (const ExceptionClause& clause : eid_clauses) {
        if (clause.matches(exception)) {
            return clause.code;
        }
    }
    return std::nullopt;
}

// The pointer casts yield null on a mismatch instead of throwing, and the static type of each
// argument picks the overload.
void log_eid_exception(const std::exception& exception, const char* function, const char* file, int line)
{
    using framework::logging::channel_core;
    using framework::logging::error;
    // The overload of the exception's side describes its tags and nested exception too.
    if (const auto* runtime = dynamic_cast<const framework::runtime_exception*>(&exception)) {
        framework::logging::logException(channel_core, error, function, file, line, *runtime);
    } else if (const auto* logic = dynamic_cast<const framework::logic_exception*>(&exception)) {
        framework::logging::logException(channel_core, error, function, file, line, *logic);
    } else {
        framework::logging::logException(channel_core, error, function, file, line, exception);
    }
}

}  // namespace orv::vek::card::beid
