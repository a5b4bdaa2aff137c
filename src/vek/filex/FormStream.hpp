#pragma once

#include "vek/filex/FormParts.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace orv::vek::filex {

// What a FormStream finds, in body order.
class FormStreamSink {
public:
    virtual ~FormStreamSink() = default;
    // A part begins: the parameters of its Content-Disposition header, as parse_form_data gives
    // them (no "value").
    virtual bool beginPart(const FormPart& headers) = 0;
    // The next bytes of the current part's content; false stops the reading (a failure).
    virtual bool content(const std::uint8_t* data, std::size_t size) = 0;
    // The current part's content is whole.
    virtual bool endPart() = 0;
};

// A multipart/form-data body read as it arrives, by the rules of parse_form_data: a delimiter
// counts only as a whole line, the part headers end at an empty line, content is handed over in
// pieces while the bytes that may still begin a delimiter are held back. Bounded: a part's
// header block of more than max_form_part_header_bytes, or more than max_delimiter_blanks
// blanks after a delimiter, fail the body.
class FormStream {
public:
    static constexpr std::size_t max_form_part_header_bytes = 16 * 1024;
    static constexpr std::size_t max_delimiter_blanks = 64;

    // The boundary is taken from the Content-Type as parse_form_data takes it; without one
    // every feed fails.
    FormStream(const std::string& contentType, FormStreamSink& sink);

    // The next bytes of the body; false once the body cannot be a form, or the sink said stop.
    bool feed(const std::uint8_t* data, std::size_t size);
    // Whether the closing delimiter was read: only then is the form whole.
    bool complete() const { return state_ == state_t::done; }

private:
    enum class state_t { preamble, afterDelimiter, headers, content, done, failed };

    bool step();
    bool fail();
    // Where `needle` (line end and delimiter) starts as a real delimiter line in the buffer;
    // npos when none is known yet. `undecided` is set to the first position that needs more bytes.
    std::size_t findDelimiter(std::size_t from, std::size_t& undecided) const;
    // 1: a delimiter whose line is whole at `position`; 0: none; -1: not yet known.
    int delimiterAt(std::size_t position) const;

    FormStreamSink& sink_;
    std::string delimiter_;
    std::string buffer_;
    state_t state_ = state_t::preamble;
};

}  // namespace orv::vek::filex
