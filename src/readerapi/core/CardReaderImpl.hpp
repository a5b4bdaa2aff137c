#pragma once

#include "readerapi/core/detail/ICardReaderImpl.hpp"

#include <memory>
#include <string>

namespace readerapi {

class CardReader;

// Move-only owner of one provider reader: what a provider builds for a reader name.
class CardReaderImpl {
public:
    explicit CardReaderImpl(std::unique_ptr<detail::ICardReaderImpl> reader);
    CardReaderImpl(CardReaderImpl&&) noexcept;
    CardReaderImpl& operator=(CardReaderImpl&&) noexcept;
    ~CardReaderImpl();

    std::string getName();
    std::unique_ptr<detail::ICardChannel> createCardChannel();
    std::unique_ptr<detail::ICardReaderChannel> createCardReaderChannel();

private:
    friend class CardReader;
    std::unique_ptr<detail::ICardReaderImpl> reader_;
};

}  // namespace readerapi
