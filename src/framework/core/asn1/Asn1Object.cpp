/*
 * Reads and writes tag-length-value objects. Parsing goes through read_extent, which checks the
 * bounds and reports where the value lies; the callers then copy the value out, so an object never
 * points into the input. deserialize wants a single object, while the vector form of from_asn1
 * calls read_extent again and again along a value. find_child searches that list, and find_nested
 * repeats find_child for each level of a path. Bad input ends in an Asn1Exception.
 */
#include "framework/core/asn1/Asn1Object.hpp"

#include "framework/core/asn1/Asn1Exception.hpp"

namespace framework::asn1 {
namespace {

using memory::ByteBuffer;

constexpr const char* not_large_enough = "The buffer is not large enough.";
constexpr const char* not_correctly_encoded = "The buffer is not correctly ASN.1 encoded.";

// Where one object lies inside bytes that may hold more after it.
struct ObjectExtent {
    std::uint16_t tag;
    std::size_t valueOffset;
    std::size_t valueLength;

    std::size_t end() const { return valueOffset + valueLength; }
};

// Reads the object at the start of data[0, size). Every length is compared with the bytes
// left, so no offset ever points past the end.
ObjectExtent read_extent(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        FRAMEWORK_THROW(Asn1Exception(not_large_enough));
    }
    std::size_t used = 1;
    std::uint16_t tag = data[0];
    // Low five bits all set announce a second tag byte: 7F 49 becomes 0x7F49. A second byte with
    // its high bit set, which would call for a third, is not refused here but by the Asn1Object
    // constructor.
    if ((data[0] & 0x1F) == 0x1F) {
        if (size < 2) {
            FRAMEWORK_THROW(Asn1Exception(not_large_enough));
        }
        tag = static_cast<std::uint16_t>(data[0] * 256 + data[1]);
        used = 2;
    }
    if (size - used < 1) {
        FRAMEWORK_THROW(Asn1Exception(not_large_enough));
    }
    const std::uint8_t first = data[used];
    std::size_t length = first;
    ++used;
    if (first >= 0x80) {
        // The count is the low seven bits; 80 (no length bytes) reads as an empty value.
        const std::size_t count = first & 0x7F;
        if (count > max_length_bytes) {
            FRAMEWORK_THROW(Asn1Exception(not_correctly_encoded));
        }
        // The subtraction cannot wrap, because the checks above keep used at or below size.
        if (size - used < count) {
            FRAMEWORK_THROW(Asn1Exception(not_large_enough));
        }
        // The length is built high byte first: for 82 01 00 the count is 2, and the loop gives 1,
        // then 1 * 256 + 0 = 256.
        length = 0;
        for (std::size_t i = 0; i < count; ++i) {
            length = length * 256 + data[used + i];
        }
        used += count;
    }
    // Comparing with the bytes left, rather than adding length to used, avoids a sum that could
    // overflow on a 32-bit platform.
    if (length > size - used) {
        FRAMEWORK_THROW(Asn1Exception(not_correctly_encoded));
    }
    return {tag, used, length};
}

bool is_well_formed_tag(std::uint16_t tag)
{
    // 0x7F49 passes: 7F has its low five bits set and 49 has no high bit. 0x3001 fails because 30
    // does not announce a second byte, and a lone 0x1F fails because it does.
    if (tag > 0xFF) {
        return ((tag >> 8) & 0x1F) == 0x1F && (tag & 0x80) == 0;
    }
    return (tag & 0x1F) != 0x1F;
}

}  // namespace

Asn1Object::Asn1Object(std::uint16_t tag, ByteBuffer value) : tag_(tag), value_(std::move(value))
{
    // Throwing from the constructor means no object with a malformed tag can exist, so serialize
    // can rely on the tag's form.
    if (!is_well_formed_tag(tag)) {
        FRAMEWORK_THROW(Asn1Exception("The tag is not ASN.1 encoded correctly."));
    }
}

Asn1Object Asn1Object::deserialize(const std::pair<const std::uint8_t*, std::size_t>& bytes)
{
    const ObjectExtent extent = read_extent(bytes.first, bytes.second);
    // Bytes left over after the object are an error here; the vector form of from_asn1 is the one
    // that accepts several objects in a row.
    if (extent.end() != bytes.second) {
        FRAMEWORK_THROW(Asn1Exception("The ASN.1 encoded buffer contains invalid data."));
    }
    return Asn1Object(extent.tag, ByteBuffer(bytes.first + extent.valueOffset, extent.valueLength));
}

Asn1Object Asn1Object::deserialize(const ByteBuffer& bytes)
{
    return deserialize(std::make_pair(bytes.data(), bytes.size()));
}

ByteBuffer Asn1Object::serialize() const
{
    ByteBuffer out;
    if (tag_ > 0xFF) {
        out.append(static_cast<std::uint8_t>(tag_ >> 8));
    }
    out.append(static_cast<std::uint8_t>(tag_ & 0xFF));
    const std::size_t length = value_.size();
    if (length < 0x80) {
        out.append(static_cast<std::uint8_t>(length));
    } else {
        // Counts the bytes the length needs, then writes them high byte first: 300 is 0x012C, so
        // count is 2 and the output is 82 01 2C.
        std::size_t count = 0;
        for (std::size_t rest = length; rest != 0; rest >>= 8) {
            ++count;
        }
        out.append(static_cast<std::uint8_t>(0x80 + count));
        for (std::size_t i = count; i-- > 0;) {
            out.append(static_cast<std::uint8_t>((length >> (8 * i)) & 0xFF));
        }
    }
    return out.append(value_);
}

unsigned char from_asn1(const Asn1Object& object, asn1_type<unsigned char>)
{
    if (object.value().size() != 1) {
        FRAMEWORK_THROW(Asn1Exception("The ASN.1 object does not contain an 8-bit number."));
    }
    return object.value()[0];
}

unsigned short from_asn1(const Asn1Object& object, asn1_type<unsigned short>)
{
    if (object.value().size() != 2) {
        FRAMEWORK_THROW(Asn1Exception("The ASN.1 object does not contain a 16-bit number."));
    }
    return static_cast<unsigned short>(object.value()[0] * 256 + object.value()[1]);
}

ByteBuffer from_asn1(const Asn1Object& object, asn1_type<ByteBuffer>)
{
    return object.value();
}

std::vector<Asn1Object> from_asn1(const Asn1Object& object, asn1_type<std::vector<Asn1Object>>)
{
    std::vector<Asn1Object> children;
    const ByteBuffer& value = object.value();
    std::size_t position = 0;
    while (position < value.size()) {
        // An extent covers at least a tag and a length byte, so position moves on by two or more
        // each round and the loop ends.
        const ObjectExtent extent = read_extent(value.data() + position, value.size() - position);
        children.emplace_back(extent.tag, ByteBuffer(value.data() + position + extent.valueOffset, extent.valueLength));
        position += extent.end();
    }
    return children;
}

std::optional<Asn1Object> find_child(const Asn1Object& object, std::uint16_t tag)
{
    for (auto& child : from_asn1(object, asn1_type<std::vector<Asn1Object>>{})) {
        if (child.tag() == tag) {
            // The list is a temporary of this loop, so the match can be moved out instead of
            // copied.
            return std::move(child);
        }
    }
    return std::nullopt;
}

std::optional<Asn1Object> find_nested(const Asn1Object& object, std::initializer_list<std::uint16_t> path)
{
    if (path.size() > max_nesting_depth) {
        FRAMEWORK_THROW(Asn1Exception("The ASN.1 path is nested too deeply."));
    }
    // Starts from a copy of the object itself, which is therefore the result for an empty path.
    std::optional<Asn1Object> current = object;
    for (const std::uint16_t tag : path) {
        current = find_child(*current, tag);
        if (!current) {
            return std::nullopt;
        }
    }
    return current;
}

}  // namespace framework::asn1
