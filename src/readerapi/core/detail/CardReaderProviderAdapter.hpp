/*
 * Gives a plain provider class the ICardReaderProvider interface by forwarding its calls, except
 * for cloning, which the adapter does itself.
 */
#pragma once

#include "readerapi/core/detail/ICardReaderProvider.hpp"

#include <memory>

namespace readerapi::detail {

// ICardReaderProvider over a plain, stateless provider class; clone gives a fresh one.
template <class T>
class CardReaderProviderAdapter final : public ICardReaderProvider {
public:
    CardReaderProviderAdapter() = default;

    std::string name() override { return object_.name(); }
    std::vector<std::string> listReaders() override { return object_.listReaders(); }
    std::unique_ptr<ICardReaderProvider> clone() override
    {
        // Nothing of object_ is carried over: T is default-constructed again, so settings kept in
        // a provider would be missing from its clone.
        return std::make_unique<CardReaderProviderAdapter<T>>();
    }
    CardReader createCardReader(const std::string& readerName) override
    {
        return object_.createCardReader(readerName);
    }

private:
    T object_;
};

}  // namespace readerapi::detail
