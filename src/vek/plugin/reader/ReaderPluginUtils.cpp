#include "vek/plugin/reader/ReaderPluginUtils.hpp"

#include "framework/logging/Log.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "vek/reader/ReaderId.hpp"

#include <chrono>
#include <utility>

namespace orv::vek::reader {
namespace {

using framework::logging::channel_core;

// Either kind of channel: a reader error while asking for its features means no PIN pad.
template <class Channel>
bool has_pinpad(Channel& channel)
{
    try {
        for (const auto& feature : channel.getCCIDFeatures()) {
            if (feature.id == readerapi::ccid::VERIFY_PIN_DIRECT) {
                return true;
            }
        }
    } catch (const readerapi::CardReaderException&) {
    }
    return false;
}

}  // namespace

ReaderInfo make_reader_info(const std::string& name, const SmartcardList& list)
{
    const readerapi::CardReader reader = readerapi::CardReaderFactory::createCardReader(name);
    try {
        // The channel is closed before the reader channel below is opened.
        readerapi::CardChannel channel = reader.poll(std::chrono::milliseconds(0));
        const std::string atr = channel.getATR().toHexString();
        CardInfo card{atr, get_card_description(atr, list)};
        const bool pinpad = has_pinpad(channel);
        return ReaderInfo{pinpad, make_reader_id(name), name, std::move(card)};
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
    try {
        return make_reader_info(name, list);
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(channel_core, framework::logging::warning, e);
        FRAMEWORK_LOG(channel_core, framework::logging::warning,
                      "Failed to get reader \"" << name << "\" not putting it in the list");
        return std::nullopt;
    }
}

std::vector<ReaderInfo> make_reader_infos(const SmartcardList& list)
{
    std::vector<ReaderInfo> readers;
    for (const auto& name : readerapi::CardReaderFactory::listCardReaders()) {
        if (auto info = make_reader_info_optional(name, list)) {
            readers.push_back(std::move(*info));
        }
    }
    return readers;
}

}  // namespace orv::vek::reader
