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

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

// The real service with the virtual eID card in a vpcd reader of the suite's name, and a page's
// client of its eID routes.
template <const char* FriendlyName>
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
        return "/v1/plugins/beid/" + vek::reader::make_reader_id(readerName) + (route.empty() ? "" : "/" + route);
    }

    HttpsReply get(const std::string& route) const { return client->request("GET", path(route), pageHeaders()); }
    HttpsReply post(const std::string& route, const std::string& body,
                    const std::string& contentType = "application/json") const
    {
        return client->request("POST", path(route), pageHeaders(), body, contentType);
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

// The "code" of an error answer, -1 when it has none.
int codeOf(const HttpsReply& reply);
// The "data" of a success answer, null when it has none.
web::json::value dataOf(const HttpsReply& reply);
// The keys of a JSON object, sorted; none for another value.
std::vector<std::string> keysOf(const web::json::value& object);

}  // namespace orv::test
