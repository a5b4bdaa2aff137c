#pragma once

#include "framework/card/CardException.hpp"

// The EMV library's card errors. The class tells the plug-in layer which answer a page gets;
// none carries data beyond its message and tags.

namespace emv {

class EmvException : public framework::card::CardException {
public:
    using framework::card::CardException::CardException;
};

// The card answered in a form that breaks EMV's bounds (an SFI outside 1 to 30, more records
// than one operation reads, a PDOL that no command can carry). Unlike other card errors it
// never means "this application is not here": the searches that skip absent applications let
// it through.
class EmvInvalidCardDataException : public EmvException {
public:
    using EmvException::EmvException;
};

class EmvPinBlockedException : public EmvException {
public:
    using EmvException::EmvException;
};

class EmvInvalidPinException : public EmvException {
public:
    using EmvException::EmvException;
};

class EmvInvalidPinTwoTriesRemainingException : public EmvInvalidPinException {
public:
    using EmvInvalidPinException::EmvInvalidPinException;
};

class EmvInvalidPinOneTryRemainingException : public EmvInvalidPinException {
public:
    using EmvInvalidPinException::EmvInvalidPinException;
};

class EmvTimeoutException : public EmvException {
public:
    using EmvException::EmvException;
};

class EmvCancelledException : public EmvException {
public:
    EmvCancelledException() : EmvException("Verifing the pin code of the EMV card was cancelled.") {}
};

class EmvVerifyPinNotSupportedException : public EmvException {
public:
    using EmvException::EmvException;
};

}  // namespace emv
