/*
 * Sets up one running service with the EMV container and one virtual reader, and turns test calls
 * into HTTPS requests to it. The constructor installs the container and sets the log level before
 * the start, and builds the client last from the started service's port and certificate. A test
 * inserts a card, sends requests that all address the rig's reader, and then looks at the answer,
 * the log or the APDUs the card recorded.
 */
#include "EmvContainerWorld.hpp"

#include "support/AuthenticationToken.hpp"
#include "support/InstalledContainer.hpp"
#include "support/TestCrypto.hpp"
#include "vek/reader/ReaderId.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace orv::test {
namespace {

const HeaderList page_headers = {{"Origin", "https://page.example"},
                                 {"X-Authentication-Token", make_authentication_token("page")}};

}  // namespace

EmvContainerWorld::EmvContainerWorld(const std::string& readerName) : rig(readerName), service(ORV_VEK_SERVICE_PATH)
{
    // The name and version given here reappear as emv-v2-1-0 in path(), so the two have to change
    // together.
    install_container(service, ORV_EMV_PLUGIN, "emv", "2.1.0");
    service.setSetting("log_level", "\"full\"");
    service.start();
    client = std::make_unique<HttpsClient>(service.port(), service.certificatePem());
}

const EmvCertificateChain& EmvContainerWorld::chain()
{
    return standardEmvCertificateChain();
}

EmvCardModel::Profile EmvContainerWorld::standardProfile()
{
    return standardEmvProfile();
}

EmvCardModel& EmvContainerWorld::insert(EmvCardModel::Profile profile, CardConduct conduct)
{
    // The old card leaves first, since the tests share one reader. The model is owned jointly with
    // the virtual card, and the returned reference holds until the next insert() replaces it.
    remove();
    model = std::make_shared<EmvCardModel>(std::move(profile));
    card = std::make_unique<VirtualCard>(model, conduct);
    rig.insert(*card, rig.reader());
    return *model;
}

void EmvContainerWorld::remove()
{
    // A card can have left on its own during a test, so it is taken out only if it is still in the
    // reader. The model is kept, so its state can still be read.
    if (card && card->isInserted()) {
        rig.remove(*card, rig.reader());
    }
    card.reset();
}

std::vector<framework::memory::ByteBuffer> EmvContainerWorld::received(std::uint8_t ins) const
{
    std::vector<framework::memory::ByteBuffer> matching;
    for (const auto& apdu : card->receivedApdus()) {
        // INS is the second byte of a command, so anything shorter than two bytes is passed over.
        // A card must have been inserted before this is called.
        if (apdu.size() > 1 && apdu[1] == ins) {
            matching.push_back(apdu);
        }
    }
    return matching;
}

std::string EmvContainerWorld::path(const std::string& operation, const std::string& query) const
{
    std::string address = "/v2/containers/emv-v2-1-0/" + vek::reader::make_reader_id(rig.reader().name);
    if (!operation.empty()) {
        address += "/" + operation;
    }
    return query.empty() ? address : address + "?" + query;
}

HttpsReply EmvContainerWorld::get(const std::string& operation, const std::string& query) const
{
    return client->request("GET", path(operation, query), page_headers);
}

HttpsReply EmvContainerWorld::post(const std::string& operation, const std::string& body) const
{
    return client->request("POST", path(operation), page_headers, body);
}

std::future<HttpsReply> EmvContainerWorld::getAsync(const std::string& operation) const
{
    return client->requestAsync("GET", path(operation), page_headers);
}

std::string EmvContainerWorld::encryptedPin(const std::string& pin) const
{
    const std::string pem = service.certificatePem();
    // The BIO reads from pem without copying it, so pem has to outlive the BIO.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (certificate == nullptr) {
        throw std::runtime_error("The service's certificate cannot be read");
    }
    // The public key is borrowed from the certificate, so the certificate is freed only after the
    // encryption.
    const Bytes cipher = encryptWithOpensslProgram(X509_get0_pubkey(certificate), pin);
    X509_free(certificate);
    return framework::memory::ByteBuffer(cipher.data(), cipher.size()).toBase64String();
}

std::string outcome(const HttpsReply& reply)
{
    const web::json::value body = reply.body.empty() ? web::json::value::null() : reply.json();
    if (reply.status == 200) {
        return body.at("data").serialize();
    }
    // An error without an integer code, or with no body, ends in a dash, for example 405/- for an
    // empty answer.
    return std::to_string(reply.status) + "/" +
           (body.is_object() && body.has_integer_field("code") ? std::to_string(body.at("code").as_integer()) : "-");
}

}  // namespace orv::test
