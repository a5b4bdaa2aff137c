/*
 * Hands each call to the owned provider; CardReaderFactory shares one const object between its
 * callers and lists and creates readers without holding its mutex.
 */
#include "readerapi/core/CardReaderProvider.hpp"

#include <utility>

namespace readerapi {

CardReaderProvider::CardReaderProvider(std::unique_ptr<detail::ICardReaderProvider> provider)
    : provider_(std::move(provider))
{
}
CardReaderProvider::CardReaderProvider(CardReaderProvider&&) noexcept = default;
CardReaderProvider& CardReaderProvider::operator=(CardReaderProvider&&) noexcept = default;
CardReaderProvider::~CardReaderProvider() = default;

// CardReaderFactory::addProvider calls this under the registry mutex, so an implementation must
// not call back into the factory.
std::string CardReaderProvider::name() const
{
    return provider_->name();
}

std::vector<std::string> CardReaderProvider::listReaders() const
{
    return provider_->listReaders();
}

CardReader CardReaderProvider::createCardReader(const std::string& readerName) const
{
    return provider_->createCardReader(readerName);
}

}  // namespace readerapi
