/*
 * Splits a multipart/form-data body that is wholly in memory into parts keyed by name.
 * parse_download_input takes the content type and bytes from a request and passes them to
 * parse_form_data, which derives the boundary token and lets FormDataReader walk from delimiter to
 * delimiter. Parts are collected along the way but returned only once the closing delimiter is
 * met. The boundary and header parsing are also offered as functions of their own, for a parser
 * that gets the body piece by piece.
 */
#include "vek/filex/FormParts.hpp"

#include "framework/logging/Log.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <cpprest/http_msg.h>

#include <string_view>

namespace orv::vek::filex {
namespace {

namespace logging = framework::logging;

constexpr std::string_view crlf = "\r\n";

// The boundary token after the last "; boundary=----": the four dashes belong to the marker,
// so only boundaries that begin with them are recognised.
std::string get_boundary(const std::string& contentType)
{
    static const std::string marker = "; boundary=----";
    // The token runs to the end of the text: "multipart/form-data; boundary=----X1" gives "X1".
    const auto found = contentType.rfind(marker);
    return found == std::string::npos ? std::string() : contentType.substr(found + marker.size());
}

std::vector<std::uint8_t> bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

// Splits one body; a delimiter counts only as a whole line: "--", the boundary parameter
// (four dashes and the token), then "--" or the line end after optional blanks.
class FormDataReader {
public:
    // A delimiter line is "--" plus the boundary parameter; the parameter's own four dashes were
    // cut off with the marker, which makes six. Token "X1" gives "------X1". body is only viewed
    // and must outlive the reader.
    FormDataReader(std::string_view body, const std::string& token) : body_(body), delimiter_("------" + token) {}

    FormParts read() const
    {
        FormParts parts;
        // The first delimiter opens the body or follows the preamble's line end.
        std::size_t position = isDelimiterAt(0) ? 0 : findDelimiterAfterLineEnd(0);
        // At the top of each round position is the first dash of a delimiter that isDelimiterAt
        // has accepted.
        while (position != std::string_view::npos) {
            position += delimiter_.size();
            if (body_.substr(position, 2) == "--") {
                return parts;
            }
            position = lineEndAfterBlanks(position);
            if (position == std::string_view::npos) {
                return {};
            }
            const std::size_t headersStart = position;
            std::size_t contentStart;
            std::string_view headers;
            // A part without header lines has its blank line right here. A search for the double
            // line end would run on into the content.
            if (body_.substr(headersStart, 2) == crlf) {
                contentStart = headersStart + 2;
            } else {
                const std::size_t headersEnd = body_.find("\r\n\r\n", headersStart);
                if (headersEnd == std::string_view::npos) {
                    return {};
                }
                headers = body_.substr(headersStart, headersEnd - headersStart);
                contentStart = headersEnd + 4;
            }
            // The search starts at the content itself, so an empty part is found too: its
            // delimiter's line end then lies at contentStart.
            const std::size_t next = findDelimiterAfterLineEnd(contentStart);
            if (next == std::string_view::npos) {
                return {};
            }
            FormPart part = dispositionParameters(headers);
            // The line end before the delimiter is not content. With contentStart 50 and three
            // bytes of content, next is 55 and the length 55 - 2 - 50 = 3. This is assigned after
            // the header parameters, so the content replaces a parameter called "value".
            part["value"] = bytes(body_.substr(contentStart, next - 2 - contentStart));
            const auto name = part.find("name");
            parts.emplace(name == part.end() ? std::string() : std::string(name->second.begin(), name->second.end()),
                          std::move(part));
            position = next;
        }
        return {};
    }

private:
    bool isDelimiterAt(std::size_t position) const
    {
        if (body_.substr(position, delimiter_.size()) != delimiter_) {
            return false;
        }
        const std::size_t after = position + delimiter_.size();
        // A longer token that begins alike must not match: for "X1" the line "------X12" fails
        // here.
        return body_.substr(after, 2) == "--" || lineEndAfterBlanks(after) != std::string_view::npos;
    }

    // The position of the next delimiter that begins a line at or after `from` (its line end
    // included in the search), or npos.
    std::size_t findDelimiterAfterLineEnd(std::size_t from) const
    {
        const std::string needle = std::string(crlf) + delimiter_;
        for (std::size_t found = body_.find(needle, from); found != std::string_view::npos;
             found = body_.find(needle, found + 1)) {
            if (isDelimiterAt(found + 2)) {
                return found + 2;
            }
        }
        return std::string_view::npos;
    }

    // The position after the line end that follows `position` and optional blanks, or npos.
    std::size_t lineEndAfterBlanks(std::size_t position) const
    {
        while (position < body_.size() && (body_[position] == ' ' || body_[position] == '\t')) {
            ++position;
        }
        // substr accepts a position equal to the size and gives an empty view, so a body that ends
        // here yields npos.
        return body_.substr(position, 2) == crlf ? position + 2 : std::string_view::npos;
    }

public:
    // The parameters of the Content-Disposition header among a part's header lines.
    static FormPart dispositionParameters(std::string_view headers)
    {
        FormPart part;
        while (!headers.empty()) {
            const std::size_t end = headers.find(crlf);
            std::string_view line = headers.substr(0, end);
            headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string_view::npos &&
                boost::algorithm::iequals(line.substr(0, colon), std::string_view("Content-Disposition"))) {
                addParameters(line.substr(colon + 1), part);
            }
        }
        return part;
    }

private:
    // `form-data; name="file"; filename="a.pdf"`: each key with its value, the first one kept.
    static void addParameters(std::string_view value, FormPart& part)
    {
        // Starting at the first semicolon skips the disposition type itself, such as form-data.
        std::size_t position = value.find(';');
        while (position != std::string_view::npos) {
            position = value.find_first_not_of("; \t", position);
            if (position == std::string_view::npos) {
                return;
            }
            const std::size_t equals = value.find('=', position);
            if (equals == std::string_view::npos) {
                return;
            }
            const std::string key(value.substr(position, equals - position));
            std::string_view text;
            if (equals + 1 < value.size() && value[equals + 1] == '"') {
                const std::size_t close = value.find('"', equals + 2);
                if (close == std::string_view::npos) {
                    return;
                }
                text = value.substr(equals + 2, close - equals - 2);
                // The search goes on behind the closing quote, so a semicolon inside the quotes,
                // as in "a;b.pdf", stays part of the value.
                position = value.find(';', close);
            } else {
                const std::size_t end = value.find(';', equals + 1);
                // Without a further semicolon end is npos, which as a length means the rest of the
                // text.
                text = value.substr(equals + 1, end == std::string_view::npos ? end : end - equals - 1);
                position = end;
            }
            part.emplace(key, bytes(key == "filename" ? plainName(text) : text));
        }
    }

    // A file name sent by a page is only ever its last component, never a path.
    static std::string_view plainName(std::string_view name)
    {
        // Both separators count, whatever the host: "C:\docs\a.pdf" and "docs/a.pdf" give "a.pdf",
        // and a name that ends in a separator gives an empty one.
        const std::size_t separator = name.find_last_of("/\\");
        if (separator != std::string_view::npos) {
            name = name.substr(separator + 1);
        }
        // These two name a folder, not a file, and become empty.
        return name == "." || name == ".." ? std::string_view() : name;
    }

    std::string_view body_;
    std::string delimiter_;
};

}  // namespace

std::string form_boundary(const std::string& contentType) { return get_boundary(contentType); }

FormPart form_part_headers(std::string_view headers) { return FormDataReader::dispositionParameters(headers); }

FormParts parse_form_data(const std::string& contentType, const std::vector<std::uint8_t>& body)
{
    const std::string token = get_boundary(contentType);
    if (token.empty() || body.empty()) {
        return {};
    }
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    return FormDataReader(text, token).read();
}

FormParts parse_download_input(const web::http::http_request& request)
{
    try {
        const std::string contentType = utility::conversions::to_utf8string(request.headers().content_type());
        // Tested before extract_vector, so the body of a request in another format is not
        // consumed.
        if (get_boundary(contentType).empty()) {
            return {};
        }
        // get blocks the calling thread until the body has arrived and rethrows a failed read,
        // which the handler below turns into an empty result.
        return parse_form_data(contentType, request.extract_vector().get());
    } catch (const std::exception& e) {
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "Failed to read the multipart body");
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        return {};
    }
}

}  // namespace orv::vek::filex
