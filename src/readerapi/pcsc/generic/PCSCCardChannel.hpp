/*
 * Forwards card commands, driver controls and status queries to a PC/SC handle held by value, and
 * picks between the driver and pseudo-APDUs for CCID features. getCCIDFeatures and sendControl
 * work as a pair: a feature found through a pseudo-APDU has to return to a channel with the same
 * pseudoApdu flag, because its control code is then a tag and not a driver code. The flag and the
 * contactless type are set at construction and stay as they are.
 */
#pragma once

#include "framework/logging/Log.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/ContactlessType.hpp"
#include "readerapi/core/ccid/Feature.hpp"
#include "readerapi/pcsc/PseudoApdu.hpp"

#include <winscard.h>

#include <exception>
#include <utility>
#include <vector>

namespace readerapi::pcsc::generic {

// The card channel of a shared PC/SC connection. On the pseudo-APDU readers, CCID features
// the driver does not give are found, and PIN controls sent, as pseudo-APDUs to the card.
template <class Handle>
class PCSCCardChannel {
public:
    PCSCCardChannel(Handle handle, contactless_type_t contactlessType, bool pseudoApdu)
        : handle_(std::move(handle)), contactlessType_(contactlessType), pseudoApdu_(pseudoApdu)
    {
    }

    void beginTransaction() { handle_.beginTransaction(); }
    // SCARD_LEAVE_CARD ends the transaction without resetting the card, so what the card holds,
    // such as a selected application, is still there afterwards.
    void endTransaction() { handle_.endTransaction(SCARD_LEAVE_CARD); }

    // Asks the handle anew on each call. Only CardNotPresentException turns into false; other
    // failures reach the caller.
    bool isCardPresent()
    {
        try {
            return !handle_.getStatus().atr.empty();
        } catch (const CardNotPresentException&) {
            return false;
        }
    }

    contactless_type_t getContactlessType() const { return contactlessType_; }
    framework::memory::ByteBuffer getATR() { return handle_.getStatus().atr; }

    std::vector<ccid::Feature> getCCIDFeatures()
    {
        using namespace framework::logging;
        try {
            auto features = handle_.getCCIDFeatures();
            if (pseudoApdu_ && features.empty()) {
                features = getPseudoApduFeatures(handle_);
            }
            return features;
        } catch (const std::exception&) {
            if (!pseudoApdu_) {
                throw;
            }
            // Captured before the second attempt, so the caller gets this failure and the one from
            // the fallback is only logged.
            const auto driverFailure = std::current_exception();
            FRAMEWORK_LOG(channel_readerapi, warning, "Failed to send the CCID, trying the Pseudo-APDU approach.");
            try {
                return getPseudoApduFeatures(handle_);
            } catch (const std::exception& e) {
                FRAMEWORK_LOG(channel_readerapi, warning, "Pseudo-APDU approach also failed.");
                FRAMEWORK_LOG_EXCEPTION(channel_readerapi, warning, e);
            }
            std::rethrow_exception(driverFailure);
        }
    }

    framework::memory::ByteBuffer sendCommand(const framework::memory::ByteBuffer& command)
    {
        return handle_.sendCommand(command);
    }

    framework::memory::ByteBuffer sendControl(const ccid::Feature& feature, const framework::memory::ByteBuffer& data)
    {
        // Features found through pseudo-APDUs carry their tag (6 or 7) as control code.
        if (pseudoApdu_ && (feature.controlCode == 6 || feature.controlCode == 7)) {
            return handle_.sendCommand(makePseudoApduControl(feature, data));
        }
        return handle_.sendControl(feature.controlCode, data);
    }

protected:
    // Protected because SriTicketChannel sends its translated APDUs through it directly.
    Handle handle_;

private:
    contactless_type_t contactlessType_;
    bool pseudoApdu_;
};

}  // namespace readerapi::pcsc::generic
