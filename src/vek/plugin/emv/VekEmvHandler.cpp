/*
 * Wraps each card operation in the same frame: open the card, do the work, close the card, build
 * the answer. The public functions only bind their arguments into a callable and pass it to run,
 * which owns the card's lifetime and the error handling. Exceptions of the EMV family become
 * failure answers with a code from a table; others pass through unchanged to the caller.
 */
#include "vek/plugin/emv/VekEmvHandler.hpp"

#include "emv/EmvException.hpp"
#include "framework/logging/Log.hpp"
#include "vek/ErrorCode.hpp"
#include "vek/plugin/emv/VekEmvCardHandler.hpp"
#include "vek/plugin/emv/VekEmvUtils.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <exception>
#include <optional>

namespace orv::vek::plugin::emv {
namespace {

using web::json::value;

// One status serves the whole family; the error code in the answer tells the cases apart.
constexpr rest::status_code_t emv_error_status = 412;

// True for E and for classes derived from it. The pointer form of dynamic_cast yields null on a
// mismatch, where the reference form would throw.
template <class E>
bool is(const std::exception& e)
{
    return dynamic_cast<const E*>(&e) != nullptr;
}

// The code of an EMV exception, most derived class first; nothing outside the family.
std::optional<error_code_t> emv_error_code(const std::exception& e)
{
    using namespace ::emv;
    struct Clause {
        bool (*matches)(const std::exception&);
        error_code_t code;
    };
    // The first match wins, so the order matters: EmvException matches the whole family and must
    // stay last, and a class placed after its own base would never be reached. With one try left
    // the code is wrong_pin_one_try_remaining, not the general invalid_pin.
    static constexpr Clause clauses[] = {
        {is<EmvInvalidPinOneTryRemainingException>, error_code_t::wrong_pin_one_try_remaining},
        {is<EmvInvalidPinTwoTriesRemainingException>, error_code_t::wrong_pin_two_tries_remaining},
        {is<EmvInvalidPinException>, error_code_t::invalid_pin},
        {is<EmvPinBlockedException>, error_code_t::pin_blocked},
        {is<EmvVerifyPinNotSupportedException>, error_code_t::verify_pin_not_supported},
        {is<EmvTimeoutException>, error_code_t::verify_pin_timed_out},
        {is<EmvCancelledException>, error_code_t::verify_pin_cancelled},
        {is<EmvException>, error_code_t::card_error},
    };
    for (const auto& clause : clauses) {
        if (clause.matches(e)) {
            return clause.code;
        }
    }
    return std::nullopt;
}

// Opens the card and answers what `work` makes of it; the card's transaction ends before the
// answer leaves.
template <class Work>
rest::HttpResponse run(const config::VekConfig& config, const web::http::http_headers& headers,
                       const std::string& reader, Work&& work)
{
    try {
        // The lambda is called at once and exists for its scope: the card is destroyed when it
        // returns, before the success answer is built. If the work throws, unwinding destroys the
        // card before the handler below runs, so failure answers are also made with the card
        // released.
        value data = [&] {
            ::emv::mapping::EmvCard card = poll_for_emv_card(reader);
            return work(card);
        }();
        return rest::make_success_response(std::move(data), config, headers);
    } catch (const std::exception& e) {
        const auto code = emv_error_code(e);
        if (!code) {
            // Rethrows the original object with its dynamic type intact, so that the caller can
            // still tell a missing card from a wrong one. It is not logged here.
            throw;
        }
        framework::logging::logException(framework::logging::channel_core, framework::logging::error,
                                         __PRETTY_FUNCTION__, __FILE__, __LINE__, e);
        return rest::make_failure_response(*code, emv_error_status, config, headers);
    }
}

}  // namespace

rest::HttpResponse emv_read(const config::VekConfig& config, const web::http::http_headers& headers,
                            const std::string& reader, bool applications, bool application_data)
{
    // Capturing by reference is sound here and in the functions below, since run calls the lambda
    // before it returns and does not keep it.
    return run(config, headers, reader, [&](::emv::mapping::EmvCard& card) {
        return emv_card_read(card, applications, application_data);
    });
}

rest::HttpResponse emv_read_applications(const config::VekConfig& config, const web::http::http_headers& headers,
                                         const std::string& reader)
{
    // The card function already has the shape run expects, one card in and JSON out, so it needs
    // no lambda.
    return run(config, headers, reader, emv_card_read_applications);
}

rest::HttpResponse emv_read_application_data(const config::VekConfig& config,
                                             const web::http::http_headers& headers, const std::string& reader)
{
    return run(config, headers, reader, emv_card_read_application_data);
}

rest::HttpResponse emv_read_icc_public_key_certificate(const config::VekConfig& config,
                                                       const web::http::http_headers& headers,
                                                       const std::string& reader,
                                                       const PublicKeyCertificateInput& input)
{
    return run(config, headers, reader, [&](::emv::mapping::EmvCard& card) {
        return emv_card_read_icc_public_key_certificate(card, input);
    });
}

rest::HttpResponse emv_read_issuer_public_key_certificate(const config::VekConfig& config,
                                                          const web::http::http_headers& headers,
                                                          const std::string& reader,
                                                          const PublicKeyCertificateInput& input)
{
    return run(config, headers, reader, [&](::emv::mapping::EmvCard& card) {
        return emv_card_read_issuer_public_key_certificate(card, input);
    });
}

rest::HttpResponse emv_verify_pin(const config::VekConfig& config, const web::http::http_headers& headers,
                                  const std::string& reader, const VerifyPinInput& input)
{
    // The configuration and headers serve twice: here for choosing the PIN's source, and in run
    // for the answer.
    return run(config, headers, reader, [&](::emv::mapping::EmvCard& card) {
        return emv_card_verify_pin(card, config, headers, input);
    });
}

}  // namespace orv::vek::plugin::emv
