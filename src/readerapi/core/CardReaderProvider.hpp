/*
 * Wraps a provider so that the factory can register it by name, list its readers and have it build
 * one.
 */
#pragma once

#include "readerapi/core/detail/ICardReaderProvider.hpp"

#include <memory>
#include <string>
#include <vector>

namespace readerapi {

// Move-only owner of one registered provider.
class CardReaderProvider {
public:
    explicit CardReaderProvider(std::unique_ptr<detail::ICardReaderProvider> provider);
    CardReaderProvider(CardReaderProvider&&) noexcept;
    CardReaderProvider& operator=(CardReaderProvider&&) noexcept;
    ~CardReaderProvider();

    std::string name() const;
    std::vector<std::string> listReaders() const;
    // The factory may pass a name from an earlier listing, so the reader can be gone by now.
    CardReader createCardReader(const std::string& readerName) const;

private:
    std::unique_ptr<detail::ICardReaderProvider> provider_;
};

}  // namespace readerapi
