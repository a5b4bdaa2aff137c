#pragma once

#include <string>
#include <typeinfo>

namespace framework {

// Readable (demangled) name of a type as the run-time type information renders it.
std::string readable_type_name(const std::type_info& type);

}  // namespace framework
