// The library entry of the eID container.
#include "vek/plugin/BoundCertificateTrust.hpp"
#include "vek/plugin/CardReaderRegistration.hpp"
#include "vek/plugin/VekPluginAdapter.hpp"
#include "vek/plugin/beid/BelgiumEidPlugin.hpp"

namespace {

// The card containers' entry step, and the trust its PIN dialog's calls to the service need.
void enter_beid_container() noexcept
{
    orv::vek::plugin::register_card_readers();
    orv::vek::plugin::trust_bound_certificates();
}

}  // namespace

ORV_VEK_PLUGIN_EXPORTS(orv::vek::plugin::beid::BelgiumEidPlugin, "beid", enter_beid_container);
