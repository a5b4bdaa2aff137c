#pragma once

#include "vek/plugin/PluginIdentity.hpp"
#include "vek/rest/VekRestListener.hpp"

#include <vector>

namespace orv::vek {
class VekRegistry;
}

namespace orv::vek::reader {

// The attached card readers, each with its card (ATR and known descriptions) and whether it
// has a PIN pad: GET v2/card-readers and v1/card-readers, and one reader below each by its
// reader id. Reads the known-card list once, when it is made.
class ReaderPlugin : public plugin::BuiltinIdentity<plugin::identity::card_readers> {
public:
    explicit ReaderPlugin(const VekRegistry& registry);

private:
    std::vector<rest::RestListener> listeners_;
};

}  // namespace orv::vek::reader
