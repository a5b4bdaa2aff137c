#pragma once

#include "vek/config/VekConfig.hpp"
#include "vek/reader/VekDynamicReaderListener.hpp"
#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/HttpResponse.hpp"
#include "vek/rest/VekRestListener.hpp"

#include <memory>
#include <vector>

namespace orv::vek::card::beid {

// The eID routes below a reader's id: the dispatcher over the route table.
class BelgiumEidCardPlugin {
public:
    BelgiumEidCardPlugin(const config::VekConfig& config, std::vector<reader::ReaderRoute> routes);

    rest::HttpResponse operator()(const rest::HttpRequest& request) const;

private:
    reader::DynamicReaderListener listener_;
};

// The thirteen routes, in their fixed order.
std::vector<reader::ReaderRoute> create_routes();

std::shared_ptr<BelgiumEidCardPlugin> make_card_plugin(const config::VekConfig& config);

// Serves every path below v1/plugins/beid (OPTIONS included) with the plug-in.
rest::RestListener make_listener(const config::VekConfig& config, std::shared_ptr<BelgiumEidCardPlugin> plugin);

}  // namespace orv::vek::card::beid
