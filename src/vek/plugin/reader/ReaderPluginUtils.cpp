#include "vek/plugin/reader/ReaderPluginUtils.hpp"

#include "framework/logging/Log.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "readerapi/core/ccid/PinPad.hpp"
#include "vek/reader/ReaderId.hpp"

#include <chrono>
#include <utility>

namespace orv::vek::reader {
namespace {

using framework::logging::channel_core;

// Either kind of channel. The flag is only a hint for the page: a card removed or a reader
// gone while it is asked also shows no PIN pad.
template <class Channel>
bool has_pinpad(Channel& channel)
{
    try {
        return readerapi::ccid::findVerifyPinDirect(channel).has_value();
    } catch (const readerapi::CardReaderException&) {
        return false;
    }
}

}  // namespace

ReaderInfo make_reader_info(const std::string& name, const SmartcardList& list)
{
    return make_reader_info(readerapi::CardReaderFactory::createCardReader(name), name, list);
}

ReaderInfo make_reader_info(const readerapi::CardReader& reader, const std::string& name, const SmartcardList& list)
{
    try {
        const readerapi::ReaderState state = reader.getState();
        if (state.cardPresent && state.inUse) {
            // Another connection holds the card, and pcscd would hold a connect while that
            // connection's command runs: the card is described from the reader's state.
            const std::string atr = state.atr.toHexString();
            CardInfo card{atr, get_card_description(atr, list)};
            readerapi::CardReaderChannel channel = reader.openCardReaderChannel();
            return ReaderInfo{has_pinpad(channel), make_reader_id(name), name, std::move(card)};
        }
        // The channel is closed before the reader channel below is opened.
        if (std::optional<readerapi::CardChannel> channel = reader.tryPoll(std::chrono::milliseconds(0))) {
            const std::string atr = channel->getATR().toHexString();
            CardInfo card{atr, get_card_description(atr, list)};
            const bool pinpad = has_pinpad(*channel);
            return ReaderInfo{pinpad, make_reader_id(name), name, std::move(card)};
        }
        FRAMEWORK_LOG(channel_core, framework::logging::debug, "No card present in reader " << name);
    } catch (const readerapi::CardReaderTimeoutException&) {
        FRAMEWORK_LOG(channel_core, framework::logging::debug, "No card present in reader " << name);
    } catch (const readerapi::CardReaderException& e) {
        FRAMEWORK_LOG_EXCEPTION(channel_core, framework::logging::warning, e);
    }
    readerapi::CardReaderChannel channel = reader.openCardReaderChannel();
    const bool pinpad = has_pinpad(channel);
    return ReaderInfo{pinpad, make_reader_id(name), name, std::nullopt};
}

std::optional<ReaderInfo> make_reader_info_optional(const std::string& name, const SmartcardList& list)
{
    return make_reader_info_optional(nullptr, name, list);
}

std::optional<ReaderInfo> make_reader_info_optional(const readerapi::CardReader* reader, const std::string& name,
                                                    const SmartcardList& list)
{
    try {
        return reader != nullptr ? make_reader_info(*reader, name, list) : make_reader_info(name, list);
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(channel_core, framework::logging::warning, e);
        FRAMEWORK_LOG(channel_core, framework::logging::warning,
                      "Failed to get reader \"" << name << "\" not putting it in the list");
        return std::nullopt;
    }
}

}  // namespace orv::vek::reader
