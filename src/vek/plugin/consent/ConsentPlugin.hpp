#pragma once

#include "vek/plugin/PluginIdentity.hpp"
#include "vek/rest/VekRestListener.hpp"

#include <string>
#include <vector>

namespace orv::vek {
class VekRegistry;
}

namespace orv::vek::consent {

// How a page obtains the user's consent, in the desktop session of this process: POST on
// v2/consent (a Yes/No question shown by the dialog process), v2/consent/implicit (the page's
// challenge found on the session's clipboard) and v2/consent/grant (the user's hashed name, as
// the user's agent registered it). Each answers whether consent was given or held; a given one is
// stored for the request's origin and token. Each route keeps the configuration it was built
// with.
class ConsentPlugin : public plugin::BuiltinIdentity<plugin::identity::consent> {
public:
    explicit ConsentPlugin(const VekRegistry& registry);

private:
    std::vector<rest::RestListener> listeners_;
};

// Base64 of the HMAC-SHA-256, under the integrity key, of this process's user name with its
// ASCII letters lowered: the name the user's agent registers (44 characters, never empty).
std::string get_hashed_username();

}  // namespace orv::vek::consent
