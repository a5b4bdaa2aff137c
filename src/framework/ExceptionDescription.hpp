#pragma once

#include "framework/BasicException.hpp"

#include <exception>
#include <ostream>
#include <string>

namespace framework {

// The full text of any exception: type, message, one line per tag and the nested chain.
std::string describeException(const std::exception& exception);

void describeBasicException(const logic_exception& exception, const std::string& indent, std::ostream& out);
void describeBasicException(const runtime_exception& exception, const std::string& indent, std::ostream& out);

}  // namespace framework
