/*
 * Carries out the card operations of the service: item reads, signatures and the PIN check. Every
 * public method ends up in `run` with a lambda that polls the named reader for a card, works on it
 * and builds the success response. Single reads share read_one, and sign and authenticate share
 * signature_response, which a template flag steers. The card object lives inside the lambda, and
 * errors leave it as exceptions, so a response is built only after the card work has succeeded.
 */
#include "vek/plugin/card/beid/BelgiumEidCardHandler.hpp"

#include "beid/smartcard/PinCode.hpp"
#include "beid/smartcard/functor/VerifyPinFunctor.hpp"
#include "beid/smartcard/functor/VerifyPinOnReaderFunctor.hpp"
#include "framework/logging/Log.hpp"
#include "vek/plugin/card/beid/BelgiumEidCardDocuments.hpp"
#include "vek/plugin/card/beid/BelgiumEidCardPoll.hpp"
#include "vek/plugin/card/beid/BelgiumEidCardRun.hpp"
#include "vek/plugin/card/beid/data/Serializer.hpp"
#include "vek/rest/VekRestUtils.hpp"

namespace orv::vek::card::beid {
namespace {

using ::beid::mapping::AlgorithmReference;
using ::beid::mapping::BelgiumEidCard;
using framework::logging::channel_core;
using framework::logging::error;
using framework::memory::ByteBuffer;
namespace mapping = ::beid::mapping;
namespace smartcard = ::beid::smartcard;

// The algorithm byte of MANAGE SECURITY ENVIRONMENT before a PIN check.
constexpr std::uint8_t verify_pin_algorithm = 0x01;

// One item alone: poll, the item's document as "data".
template <class Document>
rest::HttpResponse read_one(const config::VekConfig& config, const web::http::http_headers& headers,
                            const std::string& readerName, Document document)
{
    // The card is a local of the lambda, so it is destroyed when the lambda ends, before `run`
    // hands the response back. Moving it outside would hold the card for longer. The document is
    // built before the response, so a failed read yields no partial answer.
    return run(config, headers, [&] {
        BelgiumEidCard card = pollForBelgiumEidCard(readerName);
        return rest::make_success_response(document(card), config, headers);
    });
}

// The card object's sign or authenticate instance of the algorithm, with the PIN when given.
template <bool Authenticate, mapping::algorithm_reference_t N>
ByteBuffer signature_of(BelgiumEidCard& card, const SignInput& input)
{
    // Authenticate is fixed per instance and chooses between the card's two operations. Within
    // each, the presence of a PIN chooses the overload: with it the text is passed along, without
    // it the PIN is left to the reader's PIN pad.
    if (Authenticate) {
        return input.pin ? card.authenticate(input.pin->str(), AlgorithmReference<N>{}, input.data)
                         : card.authenticate(AlgorithmReference<N>{}, input.data);
    }
    return input.pin ? card.sign(input.pin->str(), AlgorithmReference<N>{}, input.data)
                     : card.sign(AlgorithmReference<N>{}, input.data);
}

template <bool Authenticate>
rest::HttpResponse signature_response(const config::VekConfig& config, const web::http::http_headers& headers,
                                      const std::string& readerName, const SignInput& input)
{
    return run(config, headers, [&] {
        // The card is polled before the algorithm is looked at.
        BelgiumEidCard card = pollForBelgiumEidCard(readerName);
        ByteBuffer signature;
        // The card takes the algorithm as a type, so the runtime value has to be turned into a
        // template argument here. For example, an authenticate request with sha256 reaches
        // signature_of<true, mapping::sha256>, which passes AlgorithmReference<mapping::sha256>{}
        // to the card. A further algorithm needs its own case.
        switch (input.algorithm) {
        case mapping::md5:
            signature = signature_of<Authenticate, mapping::md5>(card, input);
            break;
        case mapping::sha1:
            signature = signature_of<Authenticate, mapping::sha1>(card, input);
            break;
        case mapping::sha256:
            signature = signature_of<Authenticate, mapping::sha256>(card, input);
            break;
        case mapping::sha512:
            signature = signature_of<Authenticate, mapping::sha512>(card, input);
            break;
        // Raises rather than falling through, as the signature would otherwise still be empty when
        // the response is built.
        default:
            FRAMEWORK_LOG(channel_core, error, "Algorithm reference not supported");
            FRAMEWORK_THROW(framework::InvalidArgumentException("Unsupported algorithm reference."));
        }
        return rest::make_success_response(Serializer::serialize(signature), config, headers);
    });
}

}  // namespace

// All selected items come from one polled card within one `run`, so the answer cannot mix two
// polls. With nothing selected the card is still polled, and the answer holds an empty object.
rest::HttpResponse BelgiumEidCardHandler::read(const config::VekConfig& config, const Headers& headers,
                                               const std::string& readerName, const EidItems& items)
{
    return run(config, headers, [&] {
        BelgiumEidCard card = pollForBelgiumEidCard(readerName);
        return rest::make_success_response(readItems(card, items), config, headers);
    });
}

// This and the seven reads after it differ only in the document function they pass. The document
// itself becomes the data of the answer, not wrapped under a key such as "rn" as in `read`.
rest::HttpResponse BelgiumEidCardHandler::readRn(const config::VekConfig& config, const Headers& headers,
                                                 const std::string& readerName)
{
    return read_one(config, headers, readerName, readRnDocument);
}

rest::HttpResponse BelgiumEidCardHandler::readAddress(const config::VekConfig& config, const Headers& headers,
                                                      const std::string& readerName)
{
    return read_one(config, headers, readerName, readAddressDocument);
}

rest::HttpResponse BelgiumEidCardHandler::readPicture(const config::VekConfig& config, const Headers& headers,
                                                      const std::string& readerName)
{
    return read_one(config, headers, readerName, readPictureDocument);
}

rest::HttpResponse BelgiumEidCardHandler::readRrnCertificate(const config::VekConfig& config, const Headers& headers,
                                                             const std::string& readerName)
{
    return read_one(config, headers, readerName, readRrnCertificateDocument);
}

rest::HttpResponse BelgiumEidCardHandler::readRootCertificate(const config::VekConfig& config, const Headers& headers,
                                                              const std::string& readerName)
{
    return read_one(config, headers, readerName, readRootCertificateDocument);
}

rest::HttpResponse BelgiumEidCardHandler::readCitizenCertificate(const config::VekConfig& config,
                                                                 const Headers& headers,
                                                                 const std::string& readerName)
{
    return read_one(config, headers, readerName, readCitizenCertificateDocument);
}

rest::HttpResponse BelgiumEidCardHandler::readAuthenticationCertificate(const config::VekConfig& config,
                                                                        const Headers& headers,
                                                                        const std::string& readerName)
{
    return read_one(config, headers, readerName, readAuthenticationCertificateDocument);
}

rest::HttpResponse BelgiumEidCardHandler::readNonRepudiationCertificate(const config::VekConfig& config,
                                                                        const Headers& headers,
                                                                        const std::string& readerName)
{
    return read_one(config, headers, readerName, readNonRepudiationCertificateDocument);
}

// The flag false leads to card.sign; the steps are otherwise those of authenticate, so a change in
// signature_response affects both.
rest::HttpResponse BelgiumEidCardHandler::sign(const config::VekConfig& config, const Headers& headers,
                                               const std::string& readerName, const SignInput& input)
{
    return signature_response<false>(config, headers, readerName, input);
}

// The input is handed on as a SignInput, so AuthenticateInput has to stay usable as one.
rest::HttpResponse BelgiumEidCardHandler::authenticate(const config::VekConfig& config, const Headers& headers,
                                                       const std::string& readerName, const AuthenticateInput& input)
{
    return signature_response<true>(config, headers, readerName, input);
}

// The steps depend on their order: poll, check the key reference, set the security environment,
// verify the PIN, judge the outcome. A key other than the two accepted ones raises before any
// command of this method goes to the card, so it costs no PIN try.
rest::HttpResponse BelgiumEidCardHandler::verifyPin(const config::VekConfig& config, const Headers& headers,
                                                    const std::string& readerName, const VerifyPinInput& input)
{
    return run(config, headers, [&] {
        BelgiumEidCard card = pollForBelgiumEidCard(readerName);
        const auto key = input.privateKeyReference;
        // Comes after the poll, so when the poll fails, that failure is reported and not the bad
        // key.
        if (key != smartcard::authentication && key != smartcard::non_repudiation) {
            FRAMEWORK_LOG(channel_core, error, "Private key reference not supported");
            FRAMEWORK_THROW(framework::InvalidArgumentException("Unsupported private key reference."));
        }
        // Has to precede the PIN check, because it tells the card which key and algorithm the
        // check is for.
        card.getCard().setSecurityEnvironment(verify_pin_algorithm, key);
        auto& channel = card.getCard().getChannel();
        // A PIN in the input is packed into an APDU and sent over the channel; without one the
        // reader itself is asked to collect it. Both ways give the same result type, so the
        // judgement below is shared.
        const smartcard::PinVerification verification =
            input.pin ? smartcard::VerifyPinFunctor(smartcard::make_apdu(input.pin->str()))(channel)
                      : smartcard::VerifyPinOnReaderFunctor()(channel);
        // Nothing else here looks at the outcome, so this call must stay ahead of the success
        // response: a refused PIN is kept from being answered as success only by an exception
        // raised here.
        smartcard::validateRemainingPinRetries(verification);
        return rest::make_success_response_no_data(config, headers);
    });
}

}  // namespace orv::vek::card::beid
