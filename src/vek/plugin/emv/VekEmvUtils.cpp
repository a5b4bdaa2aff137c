/*
 * Finds the EMV card for a request and splits the request's filter into words. Opening a card
 * reduces the possible failures to two exceptions, no card or wrong card, each nesting its cause.
 */
#include "vek/plugin/emv/VekEmvUtils.hpp"

#include "emv/smartcard/EmvSmartCard.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "vek/VekException.hpp"
#include "vek/rest/QueryReader.hpp"

#include <chrono>
#include <exception>
#include <utility>

namespace orv::vek::plugin::emv {
namespace {

constexpr char filter_key[] = "filter";
constexpr char not_an_emv_card[] = "The card on the reader is not a valid EMV card.";

}  // namespace

::emv::mapping::EmvCard poll_for_emv_card(const std::string& readerName)
{
    try {
        // With a zero time-out, an empty reader shows up as CardReaderTimeoutException.
        readerapi::CardChannel channel =
            readerapi::CardReaderFactory::createCardReader(readerName).poll(std::chrono::milliseconds(0));
        if (!::emv::smartcard::EmvSmartCard::isEmvCard(channel)) {
            FRAMEWORK_THROW(VekWrongCardException(not_an_emv_card));
        }
        return ::emv::mapping::EmvCard(std::move(channel));
    } catch (const readerapi::CardReaderTimeoutException&) {
        // This handler must come before the general one, which would otherwise report an empty
        // reader as a wrong card.
        FRAMEWORK_THROW(readerapi::CardNotPresentException("No EMV card found.", std::current_exception()));
    } catch (const std::exception&) {
        FRAMEWORK_THROW(VekWrongCardException(not_an_emv_card, std::current_exception()));
    }
}

std::vector<std::string> parse_query_parameters(const web::uri& requestUri)
{
    // Without decoding, "%2C" stays inside a word and does not separate two.
    const auto filter = rest::readSingleQueryParameter(requestUri, filter_key, rest::QueryDecoding::none);
    std::vector<std::string> words;
    if (!filter) {
        return words;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = filter->find(',', start);
        // For "applications," the comma is at 12, and the next round starts at 13, the string's
        // end, adding an empty word. Without a further comma the count is npos - start, which
        // substr cuts to what is left.
        words.push_back(filter->substr(start, comma - start));
        if (comma == std::string::npos) {
            return words;
        }
        start = comma + 1;
    }
}

}  // namespace orv::vek::plugin::emv
