#pragma once

#include "framework/BasicException.hpp"

namespace framework::asn1 {

// Every failure of the ASN.1 reader: bytes that do not hold the object the caller expects.
class Asn1Exception : public logic_exception {
public:
    using logic_exception::logic_exception;
};

}  // namespace framework::asn1
