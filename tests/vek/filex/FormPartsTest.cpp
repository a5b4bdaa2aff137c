/*
 * Checks how a multipart/form-data body is split into named parts, each a map of its disposition
 * parameters plus the content under "value". Small helpers build bodies as a browser sends them,
 * and the tests then bend one detail at a time. The result is all or nothing: a body that lacks
 * its closing delimiter gives no parts, even where earlier ones were whole. File names sent by the
 * client are cut down to a single name.
 */
#include "vek/filex/FormParts.hpp"

#include <cpprest/http_msg.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orv::vek::filex::FormParts;
using orv::vek::filex::parse_form_data;

// The boundary itself begins with four dashes, and a delimiter line puts two more before it, which
// makes the six below.
const std::string content_type = "multipart/form-data; boundary=----WebKitFormBoundaryX3b";
const std::string delimiter = "------WebKitFormBoundaryX3b";

std::vector<std::uint8_t> bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

std::string text(const std::vector<std::uint8_t>& value)
{
    return {value.begin(), value.end()};
}

// A browser-made part: its Content-Disposition parameters, then an empty line and the content.
std::string part(const std::string& parameters, const std::string& content, const std::string& extraHeader = "")
{
    // An extra header must bring its own line end; the bare line end after it is the empty line
    // that closes the headers. The line end after the content belongs to the next delimiter and
    // must not show up in the value.
    return delimiter + "\r\nContent-Disposition: form-data; " + parameters + "\r\n" + extraHeader + "\r\n" + content +
           "\r\n";
}

std::string closing()
{
    return delimiter + "--\r\n";
}

FormParts parse(const std::string& body)
{
    return parse_form_data(content_type, bytes(body));
}

TEST(FormParts, SplitsABrowserBodyKeepingFileBytesExactly)
{
    // Zero bytes, line ends, dashes and the boundary token inside the content, but never as a
    // whole delimiter line.
    const std::string file = std::string("%PDF\0\x01\r\n--\r\n", 13) + "------WebKitFormBoundaryX3bX\r\n" +
                             "WebKitFormBoundaryX3b\r\n" + delimiter + "-\r\n\r\n";
    // The length 13 given for the file's first piece keeps its inner zero byte and also takes in
    // the zero that ends the literal. The lines after it come close to a delimiter, one followed
    // by X and one by a single dash, and have to stay content. Text before the first delimiter and
    // after the closing one is skipped.
    const auto parts = parse("preamble to skip\r\n" + part("name=\"entity\"", "invoices") +
                             part("name=\"file\"; filename=\"report.pdf\"", file, "Content-Type: application/pdf\r\n") +
                             part("name=\"empty\"", "") + closing() + "epilogue");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(text(parts.at("entity").at("value")), "invoices");
    EXPECT_EQ(text(parts.at("entity").at("name")), "entity");
    const auto& filePart = parts.at("file");
    // The three entries are name, filename and value, so the part's Content-Type header leaves
    // none of its own.
    EXPECT_EQ(filePart.size(), 3u);
    EXPECT_EQ(text(filePart.at("name")), "file");
    EXPECT_EQ(text(filePart.at("filename")), "report.pdf");
    EXPECT_EQ(text(filePart.at("value")), file);
    EXPECT_TRUE(parts.at("empty").at("value").empty());
}

TEST(FormParts, FirstPartOfANameWinsAndContentIsNeverAParameter)
{
    // Four parts give three names. The second "type" is dropped, the parameter called value must
    // not take the place of the real content, and the part without a name is kept under the empty
    // name.
    const auto parts = parse(part("name=\"type\"", "first") + part("name=\"type\"", "second") +
                             part("name=\"x\"; value=\"forged\"", "real") + part("filename=\"n.txt\"", "nameless") +
                             closing());
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(text(parts.at("type").at("value")), "first");
    EXPECT_EQ(text(parts.at("x").at("value")), "real");
    EXPECT_EQ(text(parts.at("").at("value")), "nameless");
}

TEST(FormParts, FileNamesAreReducedToOnePlainName)
{
    // Only what follows the last slash or backslash is kept, so "C:\\Users\\jan\\My report.pdf"
    // becomes "My report.pdf". If that leaves nothing or "..", as with "sub/..", the name becomes
    // empty.
    const struct {
        std::string sent;
        std::string kept;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\jan\\My report.pdf", "My report.pdf"},
        {"/abs/dir/", ""},
        {"..", ""},
        {"sub/..", ""},
    };
    for (const auto& c : cases) {
        const auto parts = parse(part("name=\"file\"; filename=\"" + c.sent + "\"", "x") + closing());
        // The part itself stays even when its file name is emptied, and its absence would make
        // at() throw below.
        ASSERT_EQ(parts.count("file"), 1u) << c.sent;
        EXPECT_EQ(text(parts.at("file").at("filename")), c.kept) << c.sent;
    }
}

TEST(FormParts, BodiesThatAreNotWholeGiveNoParts)
{
    // The cut of 3 more bytes removes the last part's line end and the "c" of "abc".
    const std::string whole = part("name=\"entity\"", "invoices") + part("name=\"file\"", "abc") + closing();
    const std::string cases[] = {
        "",
        whole.substr(0, whole.size() - closing().size()),           // closing delimiter missing
        whole.substr(0, whole.size() - closing().size() - 3),       // cut inside the last part
        part("name=\"entity\"", "invoices") + delimiter + "\r\nContent-Disposition: form-data; name=\"f\"",
        "no delimiter at all\r\n",
        "x" + part("name=\"a\"", "b") + closing(),  // the only opening delimiter does not begin a line
    };
    for (const auto& body : cases) {
        EXPECT_TRUE(parse(body).empty()) << body;
    }
    // The uncut text gives its two parts, which shows that the cuts caused the empty results
    // above.
    EXPECT_EQ(parse(whole).size(), 2u);
}

TEST(FormParts, OnlyBoundariesOfFourDashesAreRecognised)
{
    // The body stays the same and only the header varies. Boundary values with no leading dashes
    // or with two give nothing, and neither does a header without a boundary.
    const std::string body = part("name=\"entity\"", "v") + closing();
    const struct {
        std::string contentType;
        std::size_t parts;
    } cases[] = {
        {content_type, 1},
        {"multipart/form-data; boundary=WebKitFormBoundaryX3b", 0},
        {"multipart/form-data; boundary=--WebKitFormBoundaryX3b", 0},
        {"multipart/form-data", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_form_data(c.contentType, bytes(body)).size(), c.parts) << c.contentType;
    }
}

TEST(FormParts, ReadsTheBodyOfAnHttpRequest)
{
    web::http::http_request request(web::http::methods::POST);
    request.set_body(bytes(part("name=\"entity\"", "invoices") + closing()));
    // For raw bytes the library's own content type is application/octet-stream, which has no
    // boundary, so the form's type has to be set explicitly.
    request.headers().set_content_type(content_type);
    const auto parts = orv::vek::filex::parse_download_input(request);
    ASSERT_EQ(parts.count("entity"), 1u);
    EXPECT_EQ(text(parts.at("entity").at("value")), "invoices");

    web::http::http_request plain(web::http::methods::POST);
    // A form in the other common encoding gives an empty result instead of an exception.
    plain.set_body(std::string("entity=invoices"), "application/x-www-form-urlencoded");
    EXPECT_TRUE(orv::vek::filex::parse_download_input(plain).empty());
}

}  // namespace
