/*
 * Runs each eID operation on a freshly opened card and wraps the outcome in an HTTP response. The
 * public functions differ just in the work they pass to run, which opens the card, calls that work
 * and releases the card before building the answer. An exception listed in the clause table
 * becomes a 412 answer with its own error code, and others are rethrown for the caller to answer.
 * No card is kept between calls, so each operation opens the card again.
 */
#include "vek/plugin/beid/BeidOperations.hpp"

#include "beid/BeidPinException.hpp"
#include "vek/ErrorCode.hpp"
#include "vek/plugin/card/beid/BelgiumEidCardPoll.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <exception>
#include <optional>

namespace orv::vek::plugin::beid {
namespace {

using ::beid::mapping::BelgiumEidCard;
using web::json::value;

// Shared by all the errors in the clause table; clients must look at the error code to learn what
// went wrong.
constexpr rest::status_code_t eid_error_status = 412;

// Casting a pointer gives null on a mismatch instead of throwing. Types derived from E match too,
// which makes the order of the clauses below significant.
template <class E>
bool is(const std::exception& e)
{
    return dynamic_cast<const E*>(&e) != nullptr;
}

// The code of an eID exception, the first clause that matches; nothing for the rest, which the
// listener answers (a plain BeidCardException among them: 900).
std::optional<error_code_t> eid_error_code(const std::exception& e)
{
    using namespace ::beid;
    struct Clause {
        bool (*matches)(const std::exception&);
        error_code_t code;
    };
    // Specific types come before general ones, as the first match wins. BeidException stands last
    // because it would otherwise claim any type derived from it and turn, for example, a blocked
    // PIN into a plain card_error. Put new clauses above it.
    static constexpr Clause clauses[] = {
        {is<BeidInvalidPinException>, error_code_t::invalid_pin},
        {is<BeidPinBlockedException>, error_code_t::pin_blocked},
        {is<BeidWrongPinOneTryRemainingException>, error_code_t::wrong_pin_one_try_remaining},
        {is<BeidWrongPinTwoTriesRemainingException>, error_code_t::wrong_pin_two_tries_remaining},
        {is<BeidVerifyPinNotSupportedException>, error_code_t::verify_pin_not_supported},
        {is<BeidCancelledException>, error_code_t::verify_pin_cancelled},
        {is<BeidTimeoutException>, error_code_t::verify_pin_timed_out},
        {is<BeidException>, error_code_t::card_error},
    };
    for (const auto& clause : clauses) {
        if (clause.matches(e)) {
            return clause.code;
        }
    }
    return std::nullopt;
}

// Opens the card and answers what `work` makes of it; the card's transaction ends before the
// answer leaves, whatever the outcome.
template <class Work>
rest::HttpResponse run(const config::VekConfig& config, const Headers& headers, const std::string& reader,
                       Work&& work)
{
    try {
        // The card lives inside this immediately called lambda, so it is destroyed as soon as the
        // data is ready. If the work throws, unwinding destroys it before the catch block runs.
        value data = [&] {
            // Opening the card is inside the try block as well, so a listed exception thrown while
            // polling is mapped like one thrown by the work.
            BelgiumEidCard card = vek::card::beid::pollForBelgiumEidCard(reader);
            return work(card);
        }();
        return rest::make_success_response(std::move(data), config, headers);
    } catch (const std::exception& e) {
        const auto code = eid_error_code(e);
        if (!code) {
            // Rethrows the original exception with its full type, so the caller can still tell the
            // kinds apart; it is not logged here.
            throw;
        }
        framework::logging::logException(framework::logging::channel_core, framework::logging::error,
                                         __PRETTY_FUNCTION__, __FILE__, __LINE__, e);
        return rest::make_failure_response(*code, eid_error_status, config, headers);
    }
}

}  // namespace

// Reads the selected parts within a single opening of the card. There is no partial answer: if the
// third of four parts throws, the two already read are dropped.
rest::HttpResponse beid_read(const config::VekConfig& config, const Headers& headers, const std::string& reader,
                             const ReadSelection& selection)
{
    // Capturing by reference is sound because run calls the lambda before it returns and does not
    // store it.
    return run(config, headers, reader, [&](BelgiumEidCard& card) { return beid_card_read(card, selection); });
}

rest::HttpResponse beid_read_rn(const config::VekConfig& config, const Headers& headers, const std::string& reader)
{
    // The reader template needs nothing but the card, so its instance serves directly as the work;
    // the other single-part reads do the same.
    return run(config, headers, reader, beid_card_read_rn<BelgiumEidCard>);
}

rest::HttpResponse beid_read_address(const config::VekConfig& config, const Headers& headers,
                                     const std::string& reader)
{
    return run(config, headers, reader, beid_card_read_address<BelgiumEidCard>);
}

rest::HttpResponse beid_read_picture(const config::VekConfig& config, const Headers& headers,
                                     const std::string& reader)
{
    return run(config, headers, reader, beid_card_read_picture<BelgiumEidCard>);
}

rest::HttpResponse beid_read_token_info(const config::VekConfig& config, const Headers& headers,
                                        const std::string& reader)
{
    return run(config, headers, reader, beid_card_read_token_info<BelgiumEidCard>);
}

rest::HttpResponse beid_read_rrn_certificate(const config::VekConfig& config, const Headers& headers,
                                             const std::string& reader)
{
    // A card without this certificate still gives a success answer, because the reader absorbs
    // that exception before run sees it.
    return run(config, headers, reader, beid_card_read_rrn_certificate<BelgiumEidCard>);
}

rest::HttpResponse beid_read_root_certificate(const config::VekConfig& config, const Headers& headers,
                                              const std::string& reader)
{
    // Here an absent certificate is not absorbed and arrives in run as an exception.
    return run(config, headers, reader, beid_card_read_root_certificate<BelgiumEidCard>);
}

rest::HttpResponse beid_read_citizen_certificate(const config::VekConfig& config, const Headers& headers,
                                                 const std::string& reader)
{
    return run(config, headers, reader, beid_card_read_citizen_certificate<BelgiumEidCard>);
}

rest::HttpResponse beid_read_authentication_certificate(const config::VekConfig& config, const Headers& headers,
                                                        const std::string& reader)
{
    return run(config, headers, reader, beid_card_read_authentication_certificate<BelgiumEidCard>);
}

rest::HttpResponse beid_read_non_repudiation_certificate(const config::VekConfig& config, const Headers& headers,
                                                         const std::string& reader)
{
    return run(config, headers, reader, beid_card_read_non_repudiation_certificate<BelgiumEidCard>);
}

rest::HttpResponse beid_sign(const config::VekConfig& config, const Headers& headers, const std::string& reader,
                             const SignInput& input)
{
    // The configuration and headers are used twice: by run for the answer, and by the signing code
    // to choose how the PIN is obtained.
    return run(config, headers, reader,
               [&](BelgiumEidCard& card) { return beid_card_sign(card, config, headers, input); });
}

// A correct PIN gives a success answer whose data is null. A wrong one with two tries left, for
// instance, arrives as BeidWrongPinTwoTriesRemainingException and is answered with
// wrong_pin_two_tries_remaining.
rest::HttpResponse beid_verify_pin(const config::VekConfig& config, const Headers& headers,
                                   const std::string& reader, const VerifyPinInput& input)
{
    return run(config, headers, reader,
               [&](BelgiumEidCard& card) { return beid_card_verify_pin(card, config, headers, input); });
}

// Takes the same input as beid_sign and differs in the card function that is called at the end.
rest::HttpResponse beid_authenticate(const config::VekConfig& config, const Headers& headers,
                                     const std::string& reader, const SignInput& input)
{
    return run(config, headers, reader,
               [&](BelgiumEidCard& card) { return beid_card_authenticate(card, config, headers, input); });
}

rest::HttpResponse beid_get_supported_algorithms(const config::VekConfig& config, const Headers& headers,
                                                 const std::string& reader)
{
    // The list comes from a static function of the card type, so the lambda leaves its card
    // parameter unnamed; the result does not vary with the card in the reader.
    return run(config, headers, reader,
               [](BelgiumEidCard&) { return Serializer::serialize(BelgiumEidCard::supportedAlgorithmReferences()); });
}

}  // namespace orv::vek::plugin::beid
