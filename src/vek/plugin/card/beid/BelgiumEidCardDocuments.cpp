/*
 * Turns the contents of a Belgian eID card into JSON, one function per item. Each function reads
 * through the caller's card object and hands the result to the serialize overload for its type.
 * readItems walks a table that ties a selection flag to a key and a read function, so a combined
 * answer holds the same documents as the single reads.
 */
#include "vek/plugin/card/beid/BelgiumEidCardDocuments.hpp"

#include "vek/plugin/card/beid/data/Serializer.hpp"

namespace orv::vek::card::beid {
namespace {

using ::beid::mapping::BelgiumEidCard;

struct Item {
    bool EidItems::*selected;
    const char* key;
    web::json::value (*read)(BelgiumEidCard&);
};
// This order decides the order of the card reads, whatever the order of the fields in EidItems. A
// new item needs a flag there and a row here.
const Item items_in_order[] = {
    {&EidItems::rn, "rn", readRnDocument},
    {&EidItems::address, "address", readAddressDocument},
    {&EidItems::picture, "picture", readPictureDocument},
    {&EidItems::rrnCertificate, "rrn_certificate", readRrnCertificateDocument},
    {&EidItems::rootCertificate, "root_certificate", readRootCertificateDocument},
    {&EidItems::citizenCertificate, "citizen_certificate", readCitizenCertificateDocument},
    {&EidItems::authenticationCertificate, "authentication_certificate", readAuthenticationCertificateDocument},
    {&EidItems::nonRepudiationCertificate, "non_repudiation_certificate", readNonRepudiationCertificateDocument},
};

}  // namespace

web::json::value readRnDocument(BelgiumEidCard& card)
{
    // A separate statement fixes the order, signature before data; as two arguments of one call,
    // the order of the reads would be unspecified.
    const framework::memory::ByteBuffer signature = card.readRnDataSignature();
    return Serializer::serialize(card.readRnData(), signature);
}

web::json::value readAddressDocument(BelgiumEidCard& card)
{
    const framework::memory::ByteBuffer signature = card.readAddressDataSignature();
    return Serializer::serialize(card.readAddressData(), signature);
}

web::json::value readPictureDocument(BelgiumEidCard& card)
{
    return Serializer::serialize(card.readPhoto());
}

web::json::value readRrnCertificateDocument(BelgiumEidCard& card)
{
    return Serializer::serialize(card.readRrnCertificate());
}

web::json::value readRootCertificateDocument(BelgiumEidCard& card)
{
    return Serializer::serialize(card.readRootCertificate());
}

web::json::value readCitizenCertificateDocument(BelgiumEidCard& card)
{
    return Serializer::serialize(card.readCitizenCertificate());
}

web::json::value readAuthenticationCertificateDocument(BelgiumEidCard& card)
{
    return Serializer::serialize(card.readAuthenticationCertificate());
}

web::json::value readNonRepudiationCertificateDocument(BelgiumEidCard& card)
{
    return Serializer::serialize(card.readNonRepudiationCertificate());
}

web::json::value readItems(BelgiumEidCard& card, const EidItems& items)
{
    web::json::value data = web::json::value::object();
    for (const Item& item : items_in_order) {
        // With only rn and rootCertificate set, the result has the keys "rn" and
        // "root_certificate"; unselected items get no key and cause no card read.
        if (items.*item.selected) {
            data[item.key] = item.read(card);
        }
    }
    return data;
}

}  // namespace orv::vek::card::beid
