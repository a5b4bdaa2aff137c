#pragma once

#include "emv/mapping/EmvCard.hpp"

#include <cpprest/base_uri.h>

#include <string>
#include <vector>

namespace orv::vek::plugin::emv {

// The card in the named reader now, without waiting for one, opened in a card transaction. No
// card raises readerapi::CardNotPresentException "No EMV card found."; a card whose ATR is not
// an EMV one, a reader that cannot be opened or any other failure raises VekWrongCardException
// "The card on the reader is not a valid EMV card.". Both nest what was caught.
::emv::mapping::EmvCard poll_for_emv_card(const std::string& readerName);

// The words of the root route's one "filter" parameter, split at every "," (empty words kept,
// nothing trimmed or decoded); none without a query. Any other parameter, or more than one,
// raises framework::InvalidArgumentException after logging them.
std::vector<std::string> parse_query_parameters(const web::uri& requestUri);

}  // namespace orv::vek::plugin::emv
