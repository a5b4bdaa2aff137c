/*
 * Gives the ways a PIN check can fail a type each, so that a caller can catch one outcome alone or
 * all of them as BeidCardException. Types with a fixed message have a default constructor; the
 * others inherit the base constructors and leave the details to the thrower.
 */
#pragma once

#include "beid/BeidException.hpp"

namespace beid {

// The outcomes of a PIN verification that are not a success.

class BeidInvalidPinException : public BeidCardException {
public:
    using BeidCardException::BeidCardException;
};

class BeidPinBlockedException : public BeidCardException {
public:
    BeidPinBlockedException() : BeidCardException("The pin code is blocked.") {}
};

// The type alone tells the tries left; a handler for it does not catch the one-try type, its
// sibling.
class BeidWrongPinTwoTriesRemainingException : public BeidCardException {
public:
    BeidWrongPinTwoTriesRemainingException() : BeidCardException("The pin code is incorrect, 2 tries remaining.") {}
};

class BeidWrongPinOneTryRemainingException : public BeidCardException {
public:
    BeidWrongPinOneTryRemainingException() : BeidCardException("The pin code is incorrect, 1 try remaining.") {}
};

class BeidVerifyPinNotSupportedException : public BeidCardException {
public:
    using BeidCardException::BeidCardException;
};

class BeidTimeoutException : public BeidCardException {
public:
    using BeidCardException::BeidCardException;
};

class BeidCancelledException : public BeidCardException {
public:
    BeidCancelledException()
        : BeidCardException("Verifing the pin code of the Belgium eID card on the card reader was cancelled.")
    {
    }
};

}  // namespace beid
