#pragma once

#include <string>

namespace emv::datamodel {

// The cardholder and card data of one application, as text; a field whose tag the card never
// gave stays empty.
struct ApplicationData {
    std::string pan;
    std::string name;
    std::string effective_date;
    std::string expiration_date;
    std::string country;
    std::string country_code;
    std::string language;
};

}  // namespace emv::datamodel
