#pragma once

#include "framework/BasicException.hpp"

namespace readerapi {

// The reader exception family; each class tells callers what kind of failure they face.
class CardReaderException : public framework::logic_exception {
public:
    using framework::logic_exception::logic_exception;
};

// The card is absent, removed, reset, unpowered, unresponsive or not supported.
class CardNotPresentException : public CardReaderException {
public:
    using CardReaderException::CardReaderException;
};

// No provider lists the reader, or the reader or the smart-card service is gone.
class CardReaderNotAvailableException : public CardReaderException {
public:
    using CardReaderException::CardReaderException;
};

class CardReaderCancelledException : public CardReaderException {
public:
    using CardReaderException::CardReaderException;
};

class CardReaderTimeoutException : public CardReaderException {
public:
    using CardReaderException::CardReaderException;
};

class CardReaderProviderException : public CardReaderException {
public:
    using CardReaderException::CardReaderException;
};

class CardReaderProviderAlreadyRegisteredException : public CardReaderProviderException {
public:
    using CardReaderProviderException::CardReaderProviderException;
};

// Tags: the reader name and the provider name.
struct card_reader_name_ {};
struct card_reader_provider_name_tag {};

}  // namespace readerapi
