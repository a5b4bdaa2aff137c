#include "readerapi/core/CardReaderFactory.hpp"

#include "readerapi/core/CardReaderException.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace readerapi {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<CardReaderProvider> providers;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

}  // namespace

void CardReaderFactory::addProvider(CardReaderProvider provider)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const std::string name = provider.name();
    for (const auto& registered : r.providers) {
        if (registered.name() == name) {
            FRAMEWORK_THROW(CardReaderProviderAlreadyRegisteredException("The card reader provider is already registered.")
                            << framework::tag<card_reader_provider_name_tag>(name));
        }
    }
    r.providers.push_back(std::move(provider));
}

bool CardReaderFactory::hasProvider(const std::string& providerName)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return std::any_of(r.providers.begin(), r.providers.end(),
                       [&](const CardReaderProvider& p) { return p.name() == providerName; });
}

std::vector<std::string> CardReaderFactory::listCardReaders()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<std::string> names;
    for (const auto& provider : r.providers) {
        auto listed = provider.listReaders();
        names.insert(names.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    }
    return names;
}

CardReader CardReaderFactory::createCardReader(const std::string& readerName)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& provider : r.providers) {
        const auto listed = provider.listReaders();
        if (std::find(listed.begin(), listed.end(), readerName) != listed.end()) {
            return provider.createCardReader(readerName);
        }
    }
    FRAMEWORK_THROW(CardReaderNotAvailableException("The card reader is not available.")
                    << framework::tag<card_reader_name_>(readerName));
}

}  // namespace readerapi
