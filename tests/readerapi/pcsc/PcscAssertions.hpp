#pragma once

#include "readerapi/pcsc/PCSCException.hpp"

#include <exception>
#include <string>

namespace orv::test {

// The text of a tag, or "" when the exception has none of that name.
template <class E>
std::string tagText(const E& exception, const std::string& name)
{
    for (const auto& [tagName, text] : exception.tags()) {
        if (tagName == name) {
            return text;
        }
    }
    return "";
}

// The code tag of the PCSCException nested in a reader exception ("" when none is nested).
template <class E>
std::string nestedPcscCode(const E& exception)
{
    if (!exception.nested()) {
        return "";
    }
    try {
        std::rethrow_exception(exception.nested());
    } catch (const readerapi::pcsc::PCSCException& nested) {
        return tagText(nested, "readerapi::pcsc::PCSCException::pcsc_error_code_");
    } catch (...) {
    }
    return "";
}

}  // namespace orv::test
