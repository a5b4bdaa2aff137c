#pragma once

#include "beid/mapping/BasicBelgiumEidCard.hpp"

#include <cpprest/json.h>

namespace orv::vek::card::beid {

// The items a read of all data answers, each under its own key.
struct EidItems {
    bool rn = false;
    bool address = false;
    bool picture = false;
    bool rootCertificate = false;
    bool citizenCertificate = false;
    bool authenticationCertificate = false;
    bool nonRepudiationCertificate = false;
    bool rrnCertificate = false;
};

// Each item's JSON as its own read route answers it. The card object reads every file once.
web::json::value readRnDocument(::beid::mapping::BelgiumEidCard& card);
web::json::value readAddressDocument(::beid::mapping::BelgiumEidCard& card);
web::json::value readPictureDocument(::beid::mapping::BelgiumEidCard& card);
web::json::value readRrnCertificateDocument(::beid::mapping::BelgiumEidCard& card);
web::json::value readRootCertificateDocument(::beid::mapping::BelgiumEidCard& card);
web::json::value readCitizenCertificateDocument(::beid::mapping::BelgiumEidCard& card);
web::json::value readAuthenticationCertificateDocument(::beid::mapping::BelgiumEidCard& card);
web::json::value readNonRepudiationCertificateDocument(::beid::mapping::BelgiumEidCard& card);

// The object of the selected items, read in the order of their keys: "rn", "address", "picture",
// "rrn_certificate", "root_certificate", "citizen_certificate", "authentication_certificate",
// "non_repudiation_certificate". Empty when none is selected; a failure leaves no object.
web::json::value readItems(::beid::mapping::BelgiumEidCard& card, const EidItems& items);

}  // namespace orv::vek::card::beid
