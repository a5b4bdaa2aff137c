#pragma once

#include "beid/BeidException.hpp"

namespace beid {

class TlvException : public BeidException {
public:
    using BeidException::BeidException;
};

// A record whose value runs past the end of the bytes.
class TlvInvalidTlvLength : public TlvException {
public:
    TlvInvalidTlvLength() : TlvException("Invalid TLV structure length.") {}
};

}  // namespace beid
