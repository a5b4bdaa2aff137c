#pragma once

// What a card container (one that reaches readers through its own reader factory) adds to the
// frame of VekPluginAdapter.hpp:
//
//   class MyCardContainer {
//       orv::vek::plugin::CardReaderContexts contexts_;  // first member: released last
//       ...
//   };
//   ORV_VEK_PLUGIN_EXPORTS(MyCardContainer, "my-card", orv::vek::plugin::register_card_readers);

namespace orv::vek::plugin {

// The once-per-process entry step: registers the PC/SC provider with the library's own reader
// factory unless a provider named "pcsc" is there already. A failure is logged at error on the
// plug-in channel and the library carries on without the provider (no reader is listed).
void register_card_readers() noexcept;

// Releases the PC/SC contexts the library kept idle for listings and status checks when it goes,
// so that none outlives the plug-in object that holds it.
class CardReaderContexts {
public:
    CardReaderContexts() = default;
    ~CardReaderContexts();
    CardReaderContexts(const CardReaderContexts&) = delete;
    CardReaderContexts& operator=(const CardReaderContexts&) = delete;
};

}  // namespace orv::vek::plugin
