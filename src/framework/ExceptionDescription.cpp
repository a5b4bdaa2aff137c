/*
 * Writes an exception as text: type and message, then its tags, then the nested exception, going
 * down the chain by recursion. describeFamilyMember prints one level and describeNested opens the
 * next. Exceptions outside the family have no tags or nested pointer here, so they end the chain.
 */
#include "framework/ExceptionDescription.hpp"

#include <sstream>

namespace framework {
namespace {

// Declared ahead because the two functions call each other.
void describeNested(const std::exception_ptr& nested, const std::string& indent, std::ostream& out);

template <class Base>
void describeFamilyMember(const basic_exception<Base>& exception, const std::string& indent, std::ostream& out)
{
    const char* message = exception.what();
    // typeid on the reference gives the thrown class, not the base named in the parameter.
    out << readable_type_name(typeid(exception)) << ": "
        << (message && *message ? message : "Unknown exception");

    const std::string tagIndent = indent + "  ";
    for (const auto& [name, value] : exception.tags()) {
        out << "\n" << tagIndent << "[" << name << "]: " << value;
    }
    if (exception.nested()) {
        out << "\n" << tagIndent << "[framework::nested_exception]: ";
        // Each level moves four spaces in: tags of the outermost exception start at column 2,
        // those of its nested one at column 6.
        describeNested(exception.nested(), tagIndent + "  ", out);
    }
}

void describeNested(const std::exception_ptr& nested, const std::string& indent, std::ostream& out)
{
    try {
        // An exception_ptr can only be inspected by rethrowing it, and it must not be null, which
        // the caller checks. The family handlers come before std::exception, their common base, or
        // tags and deeper levels would be lost.
        std::rethrow_exception(nested);
    } catch (const logic_exception& e) {
        describeFamilyMember(e, indent, out);
    } catch (const runtime_exception& e) {
        describeFamilyMember(e, indent, out);
    } catch (const std::exception& e) {
        out << readable_type_name(typeid(e)) << ": " << e.what();
    } catch (...) {
        // Something thrown that is not an exception at all must not escape a description.
        out << "Unknown exception";
    }
}

}  // namespace

void describeBasicException(const logic_exception& exception, const std::string& indent, std::ostream& out)
{
    describeFamilyMember(exception, indent, out);
}

void describeBasicException(const runtime_exception& exception, const std::string& indent, std::ostream& out)
{
    describeFamilyMember(exception, indent, out);
}

std::string describeException(const std::exception& exception)
{
    std::ostringstream out;
    // The family has two separate roots, one over std::logic_error and one over
    // std::runtime_error, so both casts are tried.
    if (const auto* logic = dynamic_cast<const logic_exception*>(&exception)) {
        describeBasicException(*logic, "", out);
    } else if (const auto* runtime = dynamic_cast<const runtime_exception*>(&exception)) {
        describeBasicException(*runtime, "", out);
    } else {
        out << readable_type_name(typeid(exception)) << ": " << exception.what();
    }
    return out.str();
}

}  // namespace framework
