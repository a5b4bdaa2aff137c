/*
 * Turns the card now in a reader into a BelgiumEidCard, checking its ATR before the channel is
 * handed over.
 */
#include "vek/plugin/card/beid/BelgiumEidCardPoll.hpp"

#include "beid/smartcard/BelgiumEidCardAtr.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "vek/VekException.hpp"

#include <chrono>
#include <utility>

namespace orv::vek::card::beid {

::beid::mapping::BelgiumEidCard pollForBelgiumEidCard(const std::string& readerName)
{
    try {
        // With a wait of zero an empty reader ends in the time-out exception, which is translated
        // below.
        readerapi::CardChannel channel =
            readerapi::CardReaderFactory::createCardReader(readerName).poll(std::chrono::milliseconds(0));
        if (!::beid::smartcard::isBelgiumEidCard(channel)) {
            FRAMEWORK_THROW(VekWrongCardException());
        }
        // The move gives the channel to the returned card object.
        return ::beid::mapping::BelgiumEidCard(std::move(channel));
    } catch (const readerapi::CardReaderTimeoutException&) {
        // Must be built inside the handler, where current_exception still yields the time-out.
        FRAMEWORK_THROW(readerapi::CardNotPresentException("No Belgium eID card found.", std::current_exception()));
    }
}

}  // namespace orv::vek::card::beid
