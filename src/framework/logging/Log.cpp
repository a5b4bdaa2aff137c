/*
 * Carries text from a call site to the registry of loggers, converting between wide strings and
 * UTF-8 on the way. Streamed messages pass through logStream and log to dispatch as a single line,
 * while exceptions are described, split at line feeds and then dispatched. Both paths end in
 * LoggerList::write, which picks the loggers. The level is asked before the costly step: by the
 * macro for streamed text, and inside logException for exceptions.
 */
#include "framework/logging/Log.hpp"

#include "framework/ExceptionDescription.hpp"
#include "framework/logging/LoggerList.hpp"

std::ostream& operator<<(std::ostream& out, const std::wstring& text)
{
    return out << framework::logging::to_utf8(text);
}

std::ostream& operator<<(std::ostream& out, const wchar_t* text)
{
    // A null pointer prints as empty text; building a std::wstring from it would be undefined
    // behaviour.
    return out << framework::logging::to_utf8(text ? std::wstring(text) : std::wstring());
}

namespace framework::logging {
namespace {

void splitLinesAndDispatch(int channel, log_level_t level, const char* function, const char* file, int line,
                           const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the line feeds and adds no empty entry after a final one: "a\nb\n" gives two
    // lines, and an empty text gives a record without lines.
    for (std::string entry; std::getline(in, entry);) {
        lines.push_back(entry);
    }
    dispatch(function, file, line, std::move(lines), channel, level);
}

}  // namespace

std::string to_utf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t wide : text) {
        auto code = static_cast<std::uint32_t>(wide);
        // Surrogates and values beyond Unicode have no UTF-8 form and become U+FFFD. A negative
        // wchar_t lands here too, since the cast turns it into a huge number.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            // The top four bits go into the lead byte and six into each of the others: U+20AC
            // becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

std::wstring from_utf8(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint8_t lead = byte(i);
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t minimum = 0;
        // The lead byte fixes the sequence length and the smallest code that needs it.
        // Continuation bytes, C0, C1 and F5 upwards match no branch, so length stays 0 and marks
        // them invalid.
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            minimum = 0x10000;
        }
        // The length is tested before the loop reads ahead, so a sequence cut off at the end of
        // the text is never read past it.
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const std::uint8_t next = byte(i + k);
            valid = (next & 0xC0) == 0x80;
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
            code = (code << 6) | (next & 0x3F);
        }
        // The minimum rejects overlong forms: E0 80 AF decodes to 0x2F, which is below 0x800.
        valid = valid && code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (valid) {
            out.push_back(static_cast<wchar_t>(code));
            i += length;
        } else {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            // Skips just one byte, so valid text behind a broken lead survives: E2 41 gives U+FFFD
            // and then "A".
            ++i;
        }
    }
    return out;
}

bool is_kept(int channel, log_level_t level) noexcept
{
    return LoggerList::instance().keeps(channel, level);
}

void dispatch(const char* function, const char* file, int line, std::vector<std::string> lines, int channel,
              log_level_t level)
{
    // The record is filled by position and has file before function, the reverse of the parameters
    // here; both are C strings, so a swap would still compile.
    LoggerList::instance().write(LogRecord{file, function, channel, line, level, std::move(lines)});
}

void log(LogMessage message, int channel, log_level_t level)
{
    dispatch(message.function, message.file, message.line, {std::move(message.text)}, channel, level);
}

void logStream(int channel, log_level_t level, const char* function, const char* file, int line,
               std::ostringstream& stream)
{
    log(LogMessage{function, file, line, stream.str()}, channel, level);
}

void logException(int channel, log_level_t level, const char* function, const char* file, int line,
                  const std::exception& exception)
{
    // FRAMEWORK_LOG_EXCEPTION does not ask beforehand, so this check is what spares the
    // description when nobody keeps the level.
    if (!is_kept(channel, level)) {
        return;
    }
    splitLinesAndDispatch(channel, level, function, file, line, describeException(exception));
}

// The overload is chosen by the static type at the call: an exception caught as std::exception
// goes to the general one above, whatever its real type.
void logException(int channel, log_level_t level, const char* function, const char* file, int line,
                  const logic_exception& exception)
{
    if (!is_kept(channel, level)) {
        return;
    }
    std::ostringstream text;
    describeBasicException(exception, "", text);
    splitLinesAndDispatch(channel, level, function, file, line, text.str());
}

void logException(int channel, log_level_t level, const char* function, const char* file, int line,
                  const runtime_exception& exception)
{
    if (!is_kept(channel, level)) {
        return;
    }
    std::ostringstream text;
    describeBasicException(exception, "", text);
    // The description is collected whole in the stream first, because the split needs the finished
    // text.
    splitLinesAndDispatch(channel, level, function, file, line, text.str());
}

}  // namespace framework::logging
