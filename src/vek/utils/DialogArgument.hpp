#pragma once

#include <cpprest/json.h>

#include <cstddef>
#include <string>

namespace orv::vek::utils {

// Linux's bound of one argument of a program (MAX_ARG_STRLEN), its terminating NUL included.
constexpr std::size_t max_argument_bytes = 131072;

// A dialog request as the dialog process gets it on its command line: the UTF-8 bytes of its
// compact JSON text in upper-case hexadecimal, so that no quote, blank or other character of
// it reaches the command line. A request whose text would not fit one argument raises
// framework::InvalidArgumentException "The dialog request is too long." before anything starts.
std::string to_dialog_argument(const web::json::value& request);

}  // namespace orv::vek::utils
