/*
 * Holds the parser that takes a form in pieces to the results of the one that takes the whole
 * body. A collecting sink turns the calls beginPart, content and endPart back into the same map of
 * parts, and each sample body is fed once for every piece size. Parts reach the sink before the
 * end of the body is known, so they count only once complete() confirms it. The last test covers
 * bodies refused while being fed.
 */
#include "vek/filex/FormStream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using orv::vek::filex::FormPart;
using orv::vek::filex::FormParts;
using orv::vek::filex::FormStream;

const std::string content_type = "multipart/form-data; boundary=----Bound7";
const std::string delimiter = "------Bound7";

// Collects the parts as the whole-body parser gives them.
class Collector : public orv::vek::filex::FormStreamSink {
public:
    bool beginPart(const FormPart& headers) override
    {
        // The assignment replaces the whole map, so no content of the part before it is left over.
        current = headers;
        // Creates the entry at once, so that a part with no content still has an empty value, as
        // the other parser gives it.
        current["value"];
        return true;
    }
    bool content(const std::uint8_t* data, std::size_t size) override
    {
        // Content is appended because one part may arrive over several calls, for example one byte
        // at a time.
        current["value"].insert(current["value"].end(), data, data + size);
        return true;
    }
    bool endPart() override
    {
        const auto name = current.find("name");
        // emplace leaves an existing entry alone, so the first part of a name wins. A part without
        // a name goes under the empty name.
        parts.emplace(name == current.end() ? std::string() : std::string(name->second.begin(), name->second.end()),
                      current);
        return true;
    }

    FormPart current;
    FormParts parts;
};

// The parts read in pieces of `piece` bytes; none unless the form is whole.
FormParts streamed(const std::string& body, std::size_t piece)
{
    Collector collector;
    FormStream form(content_type, collector);
    for (std::size_t at = 0; at < body.size(); at += piece) {
        // The last piece is shorter when the size does not divide the body: 10 bytes in pieces of
        // 4 go as 4, 4 and 2.
        const std::size_t size = std::min(piece, body.size() - at);
        if (!form.feed(reinterpret_cast<const std::uint8_t*>(body.data() + at), size)) {
            return {};
        }
    }
    // A body cut after its first part has already filled the collector, so those parts are thrown
    // away here.
    return form.complete() ? collector.parts : FormParts{};
}

FormParts whole(const std::string& body)
{
    return orv::vek::filex::parse_form_data(content_type, std::vector<std::uint8_t>(body.begin(), body.end()));
}

TEST(FormStreamTest, PiecesOfAnySizeGiveTheWholeBodysParts)
{
    // Made to mislead a parser that waits for more bytes: two lines begin with the whole delimiter
    // but go on with "x" or one dash, a lone carriage return precedes a line end, and the end is a
    // line of dashes running into "Bo". Bytes held back as a possible delimiter must come out as
    // content again.
    const std::string file = std::string("\r\n") + delimiter + "x\r\n" + delimiter + "-\r\n" + std::string("\0\xff\r", 3) +
                             "\r\n--" + delimiter.substr(0, 8);
    const std::string bodies[] = {
        delimiter + "\r\nContent-Disposition: form-data; name=\"entity\"\r\n\r\nDocs\r\n" + delimiter +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a/b.pdf\"\r\nContent-Type: x\r\n\r\n" + file +
            "\r\n" + delimiter + "--\r\n",
        "preamble\r\n" + delimiter + " \t\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n\r\n" + delimiter + "--",
        delimiter + "\r\n\r\nno headers\r\n" + delimiter + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" +
            delimiter + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n2\r\n" + delimiter + "--",
        // Cut short: no parts at all.
        delimiter + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue\r\n",
        delimiter + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue\r\n" + delimiter,
        "no delimiter at all",
    };
    for (const auto& body : bodies) {
        const FormParts expected = whole(body);
        // Size 1 splits the body between every two bytes, and the largest size passes it in one
        // call.
        for (std::size_t piece = 1; piece <= body.size(); ++piece) {
            ASSERT_EQ(streamed(body, piece), expected) << "piece " << piece << " of " << body;
        }
    }
    // Comparing the two parsers would not show a mistake they share, so the file's content is also
    // checked against the source.
    EXPECT_EQ(whole(bodies[0]).at("file").at("value"), std::vector<std::uint8_t>(file.begin(), file.end()));
}

TEST(FormStreamTest, BoundsFailTheBody)
{
    Collector collector;
    FormStream headers(content_type, collector);
    const std::string open = delimiter + "\r\nContent-Disposition: form-data; name=\"a\"; x=\"";
    // The header is left open, with neither its closing quote nor a line end, but is still within
    // the limit and so accepted.
    EXPECT_TRUE(headers.feed(reinterpret_cast<const std::uint8_t*>(open.data()), open.size()));
    // As many bytes as the limit, on top of those already waiting, go past it. The feed fails
    // without waiting for the header to end, which bounds what has to be kept in memory.
    const std::string filler(FormStream::max_form_part_header_bytes, 'x');
    EXPECT_FALSE(headers.feed(reinterpret_cast<const std::uint8_t*>(filler.data()), filler.size()));

    // A content type without a boundary is accepted by the constructor and refused at the first
    // feed.
    FormStream noBoundary("multipart/form-data", collector);
    EXPECT_FALSE(noBoundary.feed(reinterpret_cast<const std::uint8_t*>(open.data()), open.size()));
}

}  // namespace
