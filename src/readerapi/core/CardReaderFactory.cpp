#include "readerapi/core/CardReaderFactory.hpp"

#include "readerapi/core/CardReaderException.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace readerapi {
namespace {

using SharedProvider = std::shared_ptr<const CardReaderProvider>;
using Owners = std::map<std::string, SharedProvider>;

// The mutex guards the two lists only: a provider's call (a round trip to pcscd, which a stuck
// reader can hold up) never runs under it.
struct Registry {
    std::mutex mutex;
    std::vector<SharedProvider> providers;
    // The provider of each reader of the latest listing: the first that listed it.
    Owners owners;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

std::vector<SharedProvider> providers()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.providers;
}

// Lists every provider's readers and keeps who lists each.
std::vector<std::string> list_and_remember(Owners& owners)
{
    std::vector<std::string> names;
    for (const auto& provider : providers()) {
        auto listed = provider->listReaders();
        for (const auto& name : listed) {
            owners.emplace(name, provider);
        }
        names.insert(names.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.owners = owners;
    return names;
}

SharedProvider owner_of(const std::string& readerName)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.owners.find(readerName);
    return found != r.owners.end() ? found->second : nullptr;
}

}  // namespace

void CardReaderFactory::addProvider(CardReaderProvider provider)
{
    Registry& r = registry();
    const std::string name = provider.name();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& registered : r.providers) {
        if (registered->name() == name) {
            FRAMEWORK_THROW(CardReaderProviderAlreadyRegisteredException("The card reader provider is already registered.")
                            << framework::tag<card_reader_provider_name_tag>(name));
        }
    }
    r.providers.push_back(std::make_shared<const CardReaderProvider>(std::move(provider)));
}

bool CardReaderFactory::hasProvider(const std::string& providerName)
{
    const auto registered = providers();
    return std::any_of(registered.begin(), registered.end(),
                       [&](const SharedProvider& p) { return p->name() == providerName; });
}

std::vector<std::string> CardReaderFactory::listCardReaders()
{
    Owners owners;
    return list_and_remember(owners);
}

CardReader CardReaderFactory::createCardReader(const std::string& readerName)
{
    // A reader of the latest listing is made by the provider that listed it; a vanished one
    // raises from its first call. Any other name is looked for in a new listing.
    SharedProvider provider = owner_of(readerName);
    if (!provider) {
        Owners owners;
        list_and_remember(owners);
        const auto found = owners.find(readerName);
        if (found != owners.end()) {
            provider = found->second;
        }
    }
    if (!provider) {
        FRAMEWORK_THROW(CardReaderNotAvailableException("The card reader is not available.")
                        << framework::tag<card_reader_name_>(readerName));
    }
    return provider->createCardReader(readerName);
}

}  // namespace readerapi
