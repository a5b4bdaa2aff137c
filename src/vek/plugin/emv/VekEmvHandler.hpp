#pragma once

#include "vek/config/VekConfig.hpp"
#include "vek/plugin/emv/data/VekEmvInputs.hpp"
#include "vek/rest/HttpResponse.hpp"

#include <cpprest/http_headers.h>

#include <string>

// The EMV container's card operations: each opens the card in the reader, does its work and
// answers {"success": true, "data": ...}, or the EMV error answer (status 412) of an exception
// of the EMV family. No card (101), a wrong card (102) and every other exception are left to the
// listener's answer.

namespace orv::vek::plugin::emv {

rest::HttpResponse emv_read(const config::VekConfig& config, const web::http::http_headers& headers,
                            const std::string& reader, bool applications, bool application_data);
rest::HttpResponse emv_read_applications(const config::VekConfig& config, const web::http::http_headers& headers,
                                         const std::string& reader);
rest::HttpResponse emv_read_application_data(const config::VekConfig& config,
                                             const web::http::http_headers& headers, const std::string& reader);
rest::HttpResponse emv_read_icc_public_key_certificate(const config::VekConfig& config,
                                                       const web::http::http_headers& headers,
                                                       const std::string& reader,
                                                       const PublicKeyCertificateInput& input);
rest::HttpResponse emv_read_issuer_public_key_certificate(const config::VekConfig& config,
                                                          const web::http::http_headers& headers,
                                                          const std::string& reader,
                                                          const PublicKeyCertificateInput& input);
rest::HttpResponse emv_verify_pin(const config::VekConfig& config, const web::http::http_headers& headers,
                                  const std::string& reader, const VerifyPinInput& input);

}  // namespace orv::vek::plugin::emv
