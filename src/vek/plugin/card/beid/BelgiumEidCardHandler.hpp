#pragma once

#include "vek/config/VekConfig.hpp"
#include "vek/plugin/card/beid/BelgiumEidCardDocuments.hpp"
#include "vek/plugin/card/beid/data/SignInput.hpp"
#include "vek/plugin/card/beid/data/VerifyPinInput.hpp"
#include "vek/rest/HttpResponse.hpp"

#include <cpprest/http_headers.h>

#include <string>

namespace orv::vek::card::beid {

// One operation per route kind: polls the card in the named reader, does the card work, answers
// success with its "data" and lets the card go before the answer leaves. The eID PIN and
// card-data exceptions are answered here; all others leave for the dispatcher.
class BelgiumEidCardHandler {
public:
    using Headers = web::http::http_headers;

    // Each file is read once, items in the order of EidItems' keys; any failure answers no item.
    static rest::HttpResponse read(const config::VekConfig& config, const Headers& headers,
                                   const std::string& readerName, const EidItems& items);
    static rest::HttpResponse readRn(const config::VekConfig& config, const Headers& headers,
                                     const std::string& readerName);
    static rest::HttpResponse readAddress(const config::VekConfig& config, const Headers& headers,
                                          const std::string& readerName);
    static rest::HttpResponse readPicture(const config::VekConfig& config, const Headers& headers,
                                          const std::string& readerName);
    static rest::HttpResponse readRrnCertificate(const config::VekConfig& config, const Headers& headers,
                                                 const std::string& readerName);
    static rest::HttpResponse readRootCertificate(const config::VekConfig& config, const Headers& headers,
                                                  const std::string& readerName);
    static rest::HttpResponse readCitizenCertificate(const config::VekConfig& config, const Headers& headers,
                                                     const std::string& readerName);
    static rest::HttpResponse readAuthenticationCertificate(const config::VekConfig& config, const Headers& headers,
                                                            const std::string& readerName);
    static rest::HttpResponse readNonRepudiationCertificate(const config::VekConfig& config, const Headers& headers,
                                                            const std::string& readerName);
    // With the non-repudiation key; without a PIN in the input it is typed on the PIN pad.
    static rest::HttpResponse sign(const config::VekConfig& config, const Headers& headers,
                                   const std::string& readerName, const SignInput& input);
    // "data" true once the PIN of the key is verified.
    static rest::HttpResponse verifyPin(const config::VekConfig& config, const Headers& headers,
                                        const std::string& readerName, const VerifyPinInput& input);
    // With the authentication key.
    static rest::HttpResponse authenticate(const config::VekConfig& config, const Headers& headers,
                                           const std::string& readerName, const AuthenticateInput& input);
};

}  // namespace orv::vek::card::beid
