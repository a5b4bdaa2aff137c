#pragma once

namespace orv::vek::plugin {

// The entry step of every card container: registers the library's own PC/SC provider with its
// own reader factory unless one named "pcsc" is there. Never throws; a failure is logged.
// Linking it also makes the library release its idle PC/SC contexts when it is unloaded.
void register_card_readers() noexcept;

}  // namespace orv::vek::plugin
