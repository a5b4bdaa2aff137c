#pragma once

#include "support/AuthenticationToken.hpp"
#include "support/EidCardFiles.hpp"
#include "support/EidCardModel.hpp"
#include "support/HttpsClient.hpp"
#include "support/PcscRigSuite.hpp"
#include "support/ServiceProcess.hpp"
#include "support/VirtualCard.hpp"
#include "vek/reader/ReaderId.hpp"

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

// The "code" of an error answer, -1 when it has none.
int codeOf(const HttpsReply& reply);
// The "data" of a success answer, null when it has none.
web::json::value dataOf(const HttpsReply& reply);
// The keys of a JSON object, sorted; none for another value.
std::vector<std::string> keysOf(const web::json::value& object);

// A filter on the route of all data ("") or of the certificates, and what it answers: the keys of
// "data", or an error code.
struct FilterCase {
    const char* route;
    const char* query;
    std::vector<std::string> keys;
    int code = 0;
};

// Where the service's own eID routes are.
inline constexpr char service_beid_base[] = "/v1/plugins/beid/";

// The real service with the virtual eID card in a vpcd reader of the suite's name, and a page's
// client of its eID routes under `Base`.
template <const char* FriendlyName, const char* Base = service_beid_base>
class BeidServiceRig : public PcscRigSuite<FriendlyName> {
protected:
    using Suite = PcscRigSuite<FriendlyName>;

    void startService()
    {
        service.start();
        client.emplace(service.port(), service.certificatePem());
    }

    void insert() { Suite::rig().insert(card, Suite::reader()); }
    void remove() { Suite::rig().remove(card, Suite::reader()); }

    // The address of a route below the reader's id.
    static std::string path(const std::string& route, const std::string& readerName = Suite::reader().name)
    {
        return Base + vek::reader::make_reader_id(readerName) + (route.empty() ? "" : "/" + route);
    }

    HttpsReply get(const std::string& route) const { return client->request("GET", path(route), pageHeaders()); }
    HttpsReply post(const std::string& route, const std::string& body,
                    const std::string& contentType = "application/json") const
    {
        return client->request("POST", path(route), pageHeaders(), body, contentType);
    }

    // Each filter answers its keys, or its error code.
    template <class Cases>
    void expectFilterAnswers(const Cases& cases) const
    {
        for (const FilterCase& c : cases) {
            SCOPED_TRACE(std::string(c.route) + c.query);
            const auto reply = client->request("GET", path(c.route) + c.query, pageHeaders());
            if (c.code != 0) {
                EXPECT_EQ(reply.status, 412);
                EXPECT_EQ(codeOf(reply), c.code) << reply.body;
                continue;
            }
            EXPECT_EQ(reply.status, 200) << reply.body;
            EXPECT_TRUE(dataOf(reply).is_object());
            EXPECT_EQ(keysOf(dataOf(reply)), c.keys);
        }
    }

    static HeaderList pageHeaders()
    {
        return {{"Origin", "https://app.example.com"}, {"X-Authentication-Token", make_authentication_token("page")}};
    }

    std::vector<std::string> journal() const
    {
        std::vector<std::string> commands;
        for (const auto& apdu : card.receivedApdus()) {
            commands.push_back(apdu.toHexString());
        }
        return commands;
    }

    static const EidCardFiles& files() { return EidCardFiles::get(); }
    static std::string base64Of(std::uint16_t ef) { return files().file(ef).toBase64String(); }

    ServiceProcess service{ORV_VEK_SERVICE_PATH};
    std::optional<HttpsClient> client;
    std::shared_ptr<EidCardModel> model = std::make_shared<EidCardModel>();
    VirtualCard card{model};
};

// Whether the signature of the hash verifies under the key of the certificate (Base64 DER),
// read as rsaPkcs1Verify reads it.
bool verifies(const web::json::value& certificateBase64, const char* digestName,
              const framework::memory::ByteBuffer& hash, const framework::memory::ByteBuffer& signature);

// Whether a command of the journal begins with the prefix.
bool sent(const std::vector<std::string>& journal, const std::string& prefix);

}  // namespace orv::test
