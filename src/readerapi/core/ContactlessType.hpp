#pragma once

namespace readerapi {

// What the card in a channel is, judged from its ATR when the channel was opened; callers treat
// any value other than none as a contactless card.
enum contactless_type_t : int { none = 0, iso14443a = 1, iso14443b = 2, sri_ticket = 3 };

}  // namespace readerapi
