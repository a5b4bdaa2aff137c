/*
 * Converts between an OpenSSL X509_NAME and its one-line text form. Writing walks the entries in
 * order and turns each into a key and a value, quoted when needed. Parsing lets a Reader take key,
 * value and separator in turn, and each separator decides whether the next entry joins the current
 * RDN or starts a new one. Both directions share one attribute table, and keys outside it are
 * written as dotted OIDs. Any malformed piece makes the whole parse return null, never a partial
 * name.
 */
#include "windows/crypto/X500Name.hpp"

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

namespace windows::crypto::detail {
namespace {

// One text key and the OpenSSL NID it stands for. A NID may appear twice: "S" and "ST" are both
// read as the state, but "S" is written because it comes first.
struct Attribute {
    const char* key;
    int nid;
};

// The platform's attribute keys; the first key of a NID is the one written.
constexpr std::array<Attribute, 15> attributes{{
    {"CN", NID_commonName},
    {"L", NID_localityName},
    {"O", NID_organizationName},
    {"OU", NID_organizationalUnitName},
    {"E", NID_pkcs9_emailAddress},
    {"C", NID_countryName},
    {"S", NID_stateOrProvinceName},
    {"ST", NID_stateOrProvinceName},
    {"STREET", NID_streetAddress},
    {"T", NID_title},
    {"G", NID_givenName},
    {"I", NID_initials},
    {"SN", NID_surname},
    {"DC", NID_domainComponent},
    {"SERIALNUMBER", NID_serialNumber},
}};

// An attribute outside the table is written by number, for example "OID.1.2.3.4", a form that
// key_object reads back.
std::string key_text(const ASN1_OBJECT* object)
{
    const int nid = OBJ_obj2nid(object);
    for (const Attribute& attribute : attributes) {
        if (attribute.nid == nid && nid != NID_undef) {
            return attribute.key;
        }
    }
    // Filled with zeros, so the text is terminated even when the conversion writes nothing.
    std::array<char, 128> dotted{};
    OBJ_obj2txt(dotted.data(), static_cast<int>(dotted.size()), object, 1);
    return std::string("OID.") + dotted.data();
}

openssl::SslPtr<ASN1_OBJECT> key_object(std::string key)
{
    for (char& c : key) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const Attribute& attribute : attributes) {
        if (key == attribute.key) {
            // This is OpenSSL's built-in object, for which ASN1_OBJECT_free does nothing, so an
            // owning pointer may hold it.
            return openssl::SslPtr<ASN1_OBJECT>(OBJ_nid2obj(attribute.nid));
        }
    }
    if (key.rfind("OID.", 0) == 0) {
        key.erase(0, 4);
    }
    if (key.empty() || !std::isdigit(static_cast<unsigned char>(key.front()))) {
        return nullptr;
    }
    return openssl::SslPtr<ASN1_OBJECT>(OBJ_txt2obj(key.c_str(), 1));
}

bool needs_quotes(const std::string& value)
{
    // The empty test comes first because front and back need at least one character.
    return value.empty() || value.find_first_of(",+=\"\n<>#;") != std::string::npos || value.front() == ' ' ||
           value.back() == ' ';
}

// Gives the value as UTF-8, whatever string type the certificate used. Quotes inside a quoted
// value are doubled: a"b is written as "a""b". A value that cannot be converted becomes empty
// text.
std::string value_text(const ASN1_STRING* data)
{
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0) {
        return {};
    }
    // OpenSSL allocated this buffer; the owner frees it on each way out.
    const openssl::SslPtr<unsigned char> owned(utf8);
    std::string value(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    if (!needs_quotes(value)) {
        return value;
    }
    std::string quoted = "\"";
    for (const char c : value) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads "key=value" pairs and their separators from the text.
class Reader {
public:
    // Keeps only a view, so the text must outlive the reader. The position just moves forward, and
    // after a failed read there is no way back.
    explicit Reader(std::string_view text) : text_(text) {}

    bool atEnd()
    {
        skipBlanks();
        return position_ == text_.size();
    }

    std::optional<std::string> key()
    {
        skipBlanks();
        const std::size_t equals = text_.find('=', position_);
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        std::string key(trimmed(text_.substr(position_, equals - position_)));
        position_ = equals + 1;
        // The search for "=" may run across a separator: in "CN, O=x" it yields "CN, O", which is
        // rejected here.
        if (key.empty() || key.find_first_of(",;+\"") != std::string::npos) {
            return std::nullopt;
        }
        return key;
    }

    // Reads a quoted or a plain value. Blanks inside quotes are kept, those around a plain value
    // are trimmed. No value is returned for a missing closing quote.
    std::optional<std::string> value()
    {
        skipBlanks();
        if (position_ < text_.size() && text_[position_] == '"') {
            std::string value;
            for (++position_; position_ < text_.size(); ++position_) {
                if (text_[position_] == '"') {
                    // Two quotes in a row stand for one character and do not end the value, so
                    // "a""b" is read as a"b.
                    if (position_ + 1 < text_.size() && text_[position_ + 1] == '"') {
                        value += '"';
                        ++position_;
                        continue;
                    }
                    ++position_;
                    return value;
                }
                value += text_[position_];
            }
            return std::nullopt;
        }
        // find_first_of gives npos when no separator follows; npos is the largest size, so min
        // turns it into the end of the text.
        const std::size_t end = std::min(text_.find_first_of(",;+", position_), text_.size());
        std::string value(trimmed(text_.substr(position_, end - position_)));
        position_ = end;
        // A quote is valid only around a whole value, so a plain value such as a"b is refused.
        if (value.find('"') != std::string::npos) {
            return std::nullopt;
        }
        return value;
    }

    // The separator after a value: ',' or ';' ends the RDN, '+' continues it; 0 at the end.
    std::optional<char> separator()
    {
        if (atEnd()) {
            return '\0';
        }
        const char c = text_[position_++];
        if (c == ',' || c == ';' || c == '+') {
            return c;
        }
        // Reached by text left behind a closing quote, as in CN="a" b. The empty result means an
        // error and differs from the zero that marks the end.
        return std::nullopt;
    }

private:
    void skipBlanks()
    {
        while (position_ < text_.size() && is_blank(text_[position_])) {
            ++position_;
        }
    }

    static std::string_view trimmed(std::string_view text)
    {
        while (!text.empty() && is_blank(text.front())) {
            text.remove_prefix(1);
        }
        while (!text.empty() && is_blank(text.back())) {
            text.remove_suffix(1);
        }
        return text;
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

}  // namespace

std::string x500_name_text(const X509_NAME* name)
{
    std::string text;
    int previousSet = -1;
    for (int index = 0; index < X509_NAME_entry_count(name); ++index) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, index);
        // Entries of one RDN share a set number. Sets 0, 0, 1 give "CN=a + OU=b, O=c".
        const int set = X509_NAME_ENTRY_set(entry);
        if (index > 0) {
            text += set == previousSet ? " + " : ", ";
        }
        previousSet = set;
        text += key_text(X509_NAME_ENTRY_get_object(entry));
        text += '=';
        text += value_text(X509_NAME_ENTRY_get_data(entry));
    }
    return text;
}

// Returns null for empty or blank text too. A separator must be followed by another pair, so
// "CN=a," fails when the next key is read.
openssl::SslPtr<X509_NAME> parse_x500_name(const std::string& text)
{
    openssl::SslPtr<X509_NAME> name(X509_NAME_new());
    Reader reader(text);
    if (!name || reader.atEnd()) {
        return nullptr;
    }
    bool sameRdn = false;
    for (;;) {
        const std::optional<std::string> key = reader.key();
        // Each step runs only if the one before succeeded, so a missing value below covers a bad
        // key, an unknown attribute and a bad value.
        const openssl::SslPtr<ASN1_OBJECT> object = key ? key_object(*key) : nullptr;
        const std::optional<std::string> value = object ? reader.value() : std::nullopt;
        if (!value ||
            X509_NAME_add_entry_by_OBJ(name.get(), object.get(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value->data()),
                                       static_cast<int>(value->size()), -1, sameRdn ? -1 : 0) != 1) {
            return nullptr;
        }
        const std::optional<char> separator = reader.separator();
        if (!separator) {
            return nullptr;
        }
        if (*separator == '\0') {
            return name;
        }
        sameRdn = *separator == '+';
    }
}

}  // namespace windows::crypto::detail
