#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <cstddef>
#include <string>

namespace emv::datamodel {

// Most data one GET PROCESSING OPTIONS command carries (its Lc is one byte).
constexpr std::size_t max_processing_options_data = 255;

// What the terminal takes from an application's FCI: the GET PROCESSING OPTIONS data built from
// its PDOL, its language preference and its issuer country (letters).
struct ProcessingOptionsDataObjectList {
    framework::memory::ByteBuffer command;
    std::string language;
    std::string country;
};

// Reads the FCI (template 6F, else EmvException "Invalid start of the select application
// data"). Without a PDOL the command is 83 00; a PDOL asking for more than one command carries
// raises EmvInvalidCardDataException.
ProcessingOptionsDataObjectList processing_options_from_fci(const framework::memory::ByteBuffer& fci);

}  // namespace emv::datamodel
