/*
 * Parses a multipart/form-data body that arrives in pieces and passes each part to a sink as soon
 * as its bytes are certain. feed appends to buffer_ and runs step until it needs more input or
 * parsing ends. The states go from the preamble to a delimiter, then through headers and content
 * back to a delimiter, until the closing one leads to done. Bytes that might begin a delimiter
 * stay in buffer_ until a later feed settles them.
 */
#include "vek/filex/FormStream.hpp"

#include <algorithm>
#include <string_view>

namespace orv::vek::filex {

namespace {

constexpr std::string_view crlf = "\r\n";

}  // namespace

FormStream::FormStream(const std::string& contentType, FormStreamSink& sink) : sink_(sink)
{
    const std::string token = form_boundary(contentType);
    if (token.empty()) {
        state_ = state_t::failed;
    } else {
        delimiter_ = "------" + token;
    }
}

// Final: no step leaves the failed state. The false result lets callers combine it with a sink
// call in one return.
bool FormStream::fail()
{
    state_ = state_t::failed;
    buffer_.clear();
    return false;
}

// Answers 1 for a delimiter, 0 for none and -1 when the buffer ends before that can be told. With
// "------X1" expected, a buffer ending in "------X" gives -1 and one ending in "------X12" gives
// 0.
int FormStream::delimiterAt(std::size_t position) const
{
    const std::size_t available = buffer_.size() - std::min(position, buffer_.size());
    const std::size_t compared = std::min(available, delimiter_.size());
    if (buffer_.compare(position, compared, delimiter_, 0, compared) != 0) {
        return 0;
    }
    if (compared < delimiter_.size()) {
        return -1;
    }
    std::size_t after = position + delimiter_.size();
    if (after < buffer_.size() && buffer_[after] == '-') {
        if (after + 1 >= buffer_.size()) {
            return -1;
        }
        if (buffer_[after + 1] == '-') {
            return 1;
        }
    }
    const std::size_t blanksStart = after;
    while (after < buffer_.size() && (buffer_[after] == ' ' || buffer_[after] == '\t')) {
        // Without this limit a long run of blanks would stay undecided and keep the buffer
        // growing.
        if (after - blanksStart >= max_delimiter_blanks) {
            return 0;
        }
        ++after;
    }
    if (after + 2 > buffer_.size()) {
        return after < buffer_.size() && buffer_[after] != '\r' ? 0 : -1;
    }
    return buffer_.compare(after, 2, crlf.data(), 2) == 0 ? 1 : 0;
}

// Returns the position of the line end before the delimiter. On npos, undecided says how many
// leading bytes can no longer belong to one: with a needle of 10 bytes, 100 bytes buffered and no
// match, it is 91 and the last 9 stay.
std::size_t FormStream::findDelimiter(std::size_t from, std::size_t& undecided) const
{
    const std::string needle = std::string(crlf) + delimiter_;
    for (std::size_t found = buffer_.find(needle, from); found != std::string::npos;
         found = buffer_.find(needle, found + 1)) {
        const int known = delimiterAt(found + 2);
        if (known == 1) {
            return found;
        }
        if (known < 0) {
            undecided = found;
            return std::string::npos;
        }
    }
    // A needle may begin in the last bytes, cut off by the end of what has arrived.
    undecided = buffer_.size() > needle.size() ? std::max(from, buffer_.size() - needle.size() + 1) : from;
    return std::string::npos;
}

// True means the buffered bytes may allow another step; false means more input is needed or
// parsing has ended.
bool FormStream::step()
{
    switch (state_) {
    case state_t::preamble: {
        const int atStart = delimiterAt(0);
        if (atStart != 0) {
            state_ = atStart > 0 ? state_t::afterDelimiter : state_;
            return atStart > 0;
        }
        std::size_t undecided = 0;
        const std::size_t found = findDelimiter(0, undecided);
        if (found == std::string::npos) {
            buffer_.erase(0, undecided);
            return false;
        }
        buffer_.erase(0, found + crlf.size());
        state_ = state_t::afterDelimiter;
        return true;
    }
    case state_t::afterDelimiter: {
        // delimiterAt has already seen the closing dashes or the line end, so the delimiter line
        // cannot be cut short here.
        std::size_t position = delimiter_.size();
        if (buffer_.compare(position, 2, "--") == 0) {
            state_ = state_t::done;
            buffer_.clear();
            return false;
        }
        while (position < buffer_.size() && (buffer_[position] == ' ' || buffer_[position] == '\t')) {
            ++position;
        }
        buffer_.erase(0, position + crlf.size());
        state_ = state_t::headers;
        return true;
    }
    case state_t::headers: {
        std::string_view headers;
        std::size_t end = 0;
        if (buffer_.compare(0, 2, crlf.data(), 2) == 0) {
            end = crlf.size();
        } else {
            const std::size_t found = buffer_.find("\r\n\r\n");
            if (found == std::string::npos) {
                return buffer_.size() > max_form_part_header_bytes ? fail() : false;
            }
            headers = std::string_view(buffer_).substr(0, found);
            end = found + 4;
        }
        // headers is a view into buffer_, so it must be parsed before the erase.
        const FormPart part = form_part_headers(headers);
        buffer_.erase(0, end);
        state_ = state_t::content;
        return sink_.beginPart(part) || fail();
    }
    case state_t::content: {
        std::size_t undecided = 0;
        const std::size_t found = findDelimiter(0, undecided);
        // Content may reach the sink in several calls; empty content gives none, just beginPart
        // and endPart.
        const std::size_t handed = found == std::string::npos ? undecided : found;
        if (handed > 0 && !sink_.content(reinterpret_cast<const std::uint8_t*>(buffer_.data()), handed)) {
            return fail();
        }
        if (found == std::string::npos) {
            buffer_.erase(0, handed);
            return false;
        }
        buffer_.erase(0, found + crlf.size());
        state_ = state_t::afterDelimiter;
        return sink_.endPart() || fail();
    }
    case state_t::done:
    case state_t::failed:
        return false;
    }
    return false;
}

bool FormStream::feed(const std::uint8_t* data, std::size_t size)
{
    if (state_ == state_t::failed) {
        return false;
    }
    // Input after the closing delimiter is ignored.
    if (state_ == state_t::done) {
        return true;
    }
    buffer_.append(reinterpret_cast<const char*>(data), size);
    while (step()) {
    }
    // True says only that nothing has failed yet, not that the closing delimiter has been seen.
    return state_ != state_t::failed;
}

}  // namespace orv::vek::filex
