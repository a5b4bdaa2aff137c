#pragma once

#include "vek/config/VekConfig.hpp"
#include "vek/plugin/beid/BeidCardBodies.hpp"
#include "vek/plugin/beid/data/BeidInputs.hpp"
#include "vek/rest/HttpResponse.hpp"

#include <cpprest/http_headers.h>

#include <string>

// The eID container's card operations: each opens the eID card in the reader, does its work,
// releases the card and answers {"success": true, "data": ...}, or the eID error answer (412) of
// a PIN, PIN-pad or card-data exception. No card (101), a wrong card (102) and every other
// exception are left to the listener's answer.

namespace orv::vek::plugin::beid {

using Headers = web::http::http_headers;

rest::HttpResponse beid_read(const config::VekConfig& config, const Headers& headers, const std::string& reader,
                             const ReadSelection& selection);
rest::HttpResponse beid_read_rn(const config::VekConfig& config, const Headers& headers, const std::string& reader);
rest::HttpResponse beid_read_address(const config::VekConfig& config, const Headers& headers,
                                     const std::string& reader);
rest::HttpResponse beid_read_picture(const config::VekConfig& config, const Headers& headers,
                                     const std::string& reader);
rest::HttpResponse beid_read_token_info(const config::VekConfig& config, const Headers& headers,
                                        const std::string& reader);
rest::HttpResponse beid_read_rrn_certificate(const config::VekConfig& config, const Headers& headers,
                                             const std::string& reader);
rest::HttpResponse beid_read_root_certificate(const config::VekConfig& config, const Headers& headers,
                                              const std::string& reader);
rest::HttpResponse beid_read_citizen_certificate(const config::VekConfig& config, const Headers& headers,
                                                 const std::string& reader);
rest::HttpResponse beid_read_authentication_certificate(const config::VekConfig& config, const Headers& headers,
                                                        const std::string& reader);
rest::HttpResponse beid_read_non_repudiation_certificate(const config::VekConfig& config, const Headers& headers,
                                                         const std::string& reader);
rest::HttpResponse beid_sign(const config::VekConfig& config, const Headers& headers, const std::string& reader,
                             const SignInput& input);
rest::HttpResponse beid_verify_pin(const config::VekConfig& config, const Headers& headers,
                                   const std::string& reader, const VerifyPinInput& input);
rest::HttpResponse beid_authenticate(const config::VekConfig& config, const Headers& headers,
                                     const std::string& reader, const SignInput& input);
// The card is opened (a Belgian eID card must be there) but not read.
rest::HttpResponse beid_get_supported_algorithms(const config::VekConfig& config, const Headers& headers,
                                                 const std::string& reader);

}  // namespace orv::vek::plugin::beid
