/*
 * Owns one provider reader and forwards to it until CardReader's constructor moves the pointer
 * out, after which these calls have no object to reach.
 */
#include "readerapi/core/CardReaderImpl.hpp"

#include <utility>

namespace readerapi {

CardReaderImpl::CardReaderImpl(std::unique_ptr<detail::ICardReaderImpl> reader) : reader_(std::move(reader)) {}
CardReaderImpl::CardReaderImpl(CardReaderImpl&&) noexcept = default;
CardReaderImpl& CardReaderImpl::operator=(CardReaderImpl&&) noexcept = default;
CardReaderImpl::~CardReaderImpl() = default;

std::string CardReaderImpl::getName()
{
    return reader_->getName();
}

// The channel comes straight from the provider and does not take CardReader's channel slot.
std::unique_ptr<detail::ICardChannel> CardReaderImpl::createCardChannel()
{
    return reader_->createCardChannel();
}

std::unique_ptr<detail::ICardReaderChannel> CardReaderImpl::createCardReaderChannel()
{
    return reader_->createCardReaderChannel();
}

}  // namespace readerapi
