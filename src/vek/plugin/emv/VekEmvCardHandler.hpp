#pragma once

#include "emv/mapping/EmvCard.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/plugin/emv/data/VekEmvInputs.hpp"

#include <cpprest/http_headers.h>
#include <cpprest/json.h>

namespace orv::vek::plugin::emv {

// {"applications": [...]} and/or {"application_data": {...}}, applications read first; with
// both false no command reaches the card and the object is empty.
web::json::value emv_card_read(::emv::mapping::EmvCard& card, bool applications, bool application_data);
web::json::value emv_card_read_applications(::emv::mapping::EmvCard& card);
web::json::value emv_card_read_application_data(::emv::mapping::EmvCard& card);
web::json::value emv_card_read_icc_public_key_certificate(::emv::mapping::EmvCard& card,
                                                          const PublicKeyCertificateInput& input);
web::json::value emv_card_read_issuer_public_key_certificate(::emv::mapping::EmvCard& card,
                                                             const PublicKeyCertificateInput& input);

// Verifies the PIN the input chooses (the page's, the reader's PIN pad or the desktop's dialog);
// JSON null.
web::json::value emv_card_verify_pin(::emv::mapping::EmvCard& card, const config::VekConfig& config,
                                     const web::http::http_headers& headers, const VerifyPinInput& input);

}  // namespace orv::vek::plugin::emv
