#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace framework::asn1 {

// Most long-form length bytes read: four give lengths up to 4 GiB, far beyond any card answer;
// more would overflow the 32-bit length.
constexpr std::size_t max_length_bytes = 4;
// Deepest path find_nested follows: card data is walked to fixed depths, never recursively.
constexpr std::size_t max_nesting_depth = 8;

// One BER tag-length-value object with a tag of one or two bytes (a two-byte tag is first
// byte * 256 + second byte) and definite lengths. Constructed values are read a level at a time
// with from_asn1 for a vector of objects; nothing here recurses on the input.
class Asn1Object {
public:
    // Refuses a tag of the wrong form with "The tag is not ASN.1 encoded correctly.".
    Asn1Object(std::uint16_t tag, memory::ByteBuffer value);

    // Exactly one object filling the bytes.
    static Asn1Object deserialize(const std::pair<const std::uint8_t*, std::size_t>& bytes);
    static Asn1Object deserialize(const memory::ByteBuffer& bytes);

    // The encoding, with the shortest length form.
    memory::ByteBuffer serialize() const;

    std::uint16_t tag() const { return tag_; }
    const memory::ByteBuffer& value() const { return value_; }

private:
    std::uint16_t tag_;
    memory::ByteBuffer value_;
};

// Chooses the from_asn1 overload by the wanted result type.
template <class T>
struct asn1_type {};

// The single value byte; "The ASN.1 object does not contain an 8-bit number." otherwise.
unsigned char from_asn1(const Asn1Object& object, asn1_type<unsigned char>);
// The two value bytes, high byte first; "The ASN.1 object does not contain a 16-bit number."
unsigned short from_asn1(const Asn1Object& object, asn1_type<unsigned short>);
memory::ByteBuffer from_asn1(const Asn1Object& object, asn1_type<memory::ByteBuffer>);
// The value read as the list of objects it holds, in order; an empty value gives none.
std::vector<Asn1Object> from_asn1(const Asn1Object& object, asn1_type<std::vector<Asn1Object>>);

// The first child of a constructed object with the tag.
std::optional<Asn1Object> find_child(const Asn1Object& object, std::uint16_t tag);
// The object reached by taking, level by level, the first child with each tag of the path; no
// object when a level lacks its tag. A path deeper than max_nesting_depth raises Asn1Exception.
std::optional<Asn1Object> find_nested(const Asn1Object& object, std::initializer_list<std::uint16_t> path);

}  // namespace framework::asn1
