/*
 * Makes the contents of a virtual eID card: keys, certificates, records, photo and signatures. The
 * small helpers encode, hash and sign single pieces; get() puts them together once, in the order
 * the data depends on, and keeps the result for the life of the process. Among the records the
 * photo comes first, because the identity record carries its hash; the identity's signature
 * follows, and is in turn part of what the address signature covers. file() finds a file by its EF
 * alone, and format2PinBlock() stands apart as the PIN encoding for VERIFY.
 */
#include "support/EidCardFiles.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <openssl/evp.h>

#include <random>
#include <stdexcept>
#include <string>

namespace orv::test {

using framework::memory::ByteBuffer;

namespace {

ByteBuffer bytes(const Bytes& from)
{
    return ByteBuffer(from.begin(), from.end());
}

ByteBuffer text(const std::string& value)
{
    return ByteBuffer(value.begin(), value.end());
}

// One record: the tag, the length as FF bytes and a last byte below FF, the value.
ByteBuffer tlv(std::uint8_t tag, const ByteBuffer& value)
{
    ByteBuffer record{tag};
    std::size_t length = value.size();
    // A length of 255 or more needs the closing byte even when it is zero: 255 is written FF 00,
    // and 308 is written FF 35 (308 - 255 = 53).
    for (; length >= 0xFF; length -= 0xFF) {
        record.append(0xFF);
    }
    return record.append(static_cast<std::uint8_t>(length)).append(value);
}

ByteBuffer sha256(const ByteBuffer& data)
{
    // EVP_Digest writes into the buffer, so it must have room for the largest digest first; the
    // resize then cuts it to the 32 bytes of a SHA-256.
    ByteBuffer digest = ByteBuffer().append(EVP_MAX_MD_SIZE, 0x00);
    unsigned length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
    digest.resize(length);
    return digest;
}

Bytes sign_sha256(EVP_PKEY* key, const ByteBuffer& data)
{
    return signSha256(key, std::string(data.begin(), data.end()));
}

// A photo as the card holds one: a JPEG of about 3 KB (a small picture with some noise).
ByteBuffer jpeg_photo()
{
    constexpr int side = 36;
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, side, side);
    if (picture == nullptr) {
        throw std::runtime_error("gdk_pixbuf_new");
    }
    // The fixed seed gives the same noise, and so the same pixels, in every run.
    std::minstd_rand noise(7);
    guchar* pixels = gdk_pixbuf_get_pixels(picture);
    // Rows may be padded, so a row is reached by the stride and not by three bytes times the
    // width.
    const int stride = gdk_pixbuf_get_rowstride(picture);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            guchar* pixel = pixels + y * stride + x * 3;
            // The sum may pass 255 and wraps in the cast: at x = 35 it reaches 245 + 63 = 308,
            // stored as 52. For noise that does no harm.
            pixel[0] = static_cast<guchar>(x * 7 + noise() % 64);
            pixel[1] = static_cast<guchar>(y * 7 + noise() % 64);
            pixel[2] = static_cast<guchar>(noise() % 256);
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "jpeg", &error, "quality", "90", nullptr);
    // The picture is released before the result is looked at, so the failure path does not leak
    // it.
    g_object_unref(picture);
    if (!saved) {
        // The message is copied out before g_clear_error frees the error that owns it.
        const std::string why = error != nullptr ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("JPEG photo: " + why);
    }
    ByteBuffer photo(reinterpret_cast<const std::uint8_t*>(buffer), size);
    g_free(buffer);
    return photo;
}

ByteBuffer identity_record(const ByteBuffer& photo)
{
    std::string firstNames;
    // Each round adds 11 bytes in UTF-8, so the loop stops at 308. That is over 255 and makes
    // tlv() write a two-byte length.
    while (firstNames.size() < 300) {
        firstNames += "Zo\xC3\xAB Ren\xC3\xA9 ";
    }
    ByteBuffer record;
    record.append(tlv(0, {0x01}));
    record.append(tlv(1, text("592123456789")));
    record.append(tlv(2, ByteBuffer::fromHexString("534C494E33660013930D2C4A4D1A0000")));
    record.append(tlv(3, text("14.08.2020")));
    record.append(tlv(4, text("14.08.2030")));
    record.append(tlv(5, text("Li\xC3\xA8ge")));
    record.append(tlv(6, text("85073003328")));
    record.append(tlv(7, text("Dupont-Lef\xC3\xA8vre")));
    record.append(tlv(8, text(firstNames)));
    record.append(tlv(9, text("J")));
    record.append(tlv(10, text("Belg")));
    record.append(tlv(11, text("Bruxelles")));
    record.append(tlv(12, text("30 JUIL 1985")));
    record.append(tlv(13, text("F")));
    record.append(tlv(14, text("Baronne")));
    record.append(tlv(15, text("1")));
    record.append(tlv(16, text("0")));
    // The hash must be of the very bytes stored as file 4035, so the caller passes the same photo
    // to both.
    record.append(tlv(17, sha256(photo)));
    return record.append(ByteBuffer{0x00, 0x00});
}

ByteBuffer address_record()
{
    ByteBuffer record;
    record.append(tlv(0, {0x01}));
    record.append(tlv(1, text("Rue de l'\xC3\x89tuve 12")));
    record.append(tlv(2, text("1000")));
    record.append(tlv(3, text("Bruxelles")));
    // The card's file is longer than its records: zeros fill the rest.
    return record.append(ByteBuffer().append(40, 0x00));
}

// A DER object of short form (content under 128 bytes).
ByteBuffer der(std::uint8_t tag, const ByteBuffer& content)
{
    // The second byte holds the length itself only up to 127; from 0x80 on DER reads it as a count
    // of length bytes.
    if (content.size() >= 0x80) {
        throw std::logic_error("DER content too long for the short form");
    }
    return ByteBuffer{tag, static_cast<std::uint8_t>(content.size())}.append(content);
}

// PKCS#15 token information, as a DER SEQUENCE of version, serial, manufacturer and label.
ByteBuffer token_information()
{
    // The same 16 bytes as the value of tag 2 in identity_record(); change both together.
    ByteBuffer serial = ByteBuffer::fromHexString("534C494E33660013930D2C4A4D1A0000");
    ByteBuffer content = ByteBuffer::fromHexString("020100");
    content.append(der(0x04, serial));
    content.append(der(0x0C, text("Orvanta Test")));
    content.append(der(0x80, text("BELPIC")));
    content.append(ByteBuffer::fromHexString("03020410"));
    // The content comes to 3 + 18 + 14 + 8 + 4 = 47 bytes, well within the short form, so the
    // object starts 30 2F.
    return der(0x30, content);
}

}  // namespace

ByteBuffer format2PinBlock(const std::string& pin)
{
    // Pads the digits to 14, which makes seven bytes after the length byte: PIN 1234 gives 24 12
    // 34 FF FF FF FF FF. The PIN may have 14 digits at most, as the padding count is 14 minus its
    // size.
    std::string digits = pin;
    digits.append(14 - digits.size(), 'F');
    return ByteBuffer{static_cast<std::uint8_t>(0x20 | pin.size())}.append(ByteBuffer::fromHexString(digits));
}

std::uint16_t EidCardFiles::dedicatedFileOf(std::uint16_t ef)
{
    // Only the top four bits decide: 0x4031 gives 4 and so DF01, while an EF with any other first
    // digit falls to DF00.
    return (ef >> 12) == 4 ? 0xDF01 : 0xDF00;
}

const ByteBuffer& EidCardFiles::file(std::uint16_t ef) const
{
    // Throws std::out_of_range for an EF the card does not have.
    return files.at({dedicatedFileOf(ef), ef});
}

const EidCardFiles& EidCardFiles::get()
{
    // A function-local static is initialized once even when several threads ask together. Should a
    // step throw, nothing is kept and the next call starts over.
    static const EidCardFiles made = [] {
        EidCardFiles card;
        // The root and citizen keys are needed only to issue certificates and go away with this
        // function; the card keeps just the three keys that tests sign with or check against.
        TestKey rootKey = generateEcKey();
        TestKey citizenKey = generateEcKey();
        card.rrnKey = generateRsaKey(2048);
        card.authenticationKey = generateRsaKey(2048);
        card.nonRepudiationKey = generateRsaKey(2048);
        const Bytes root = issueCertificateDer(rootKey.get(), "Orvanta Test eID Root", {0x01}, rootKey.get(), {}, true);
        const Bytes citizen =
            issueCertificateDer(citizenKey.get(), "Orvanta Test Citizen CA", {0x02}, rootKey.get(), root, true);
        const Bytes authentication = issueCertificateDer(card.authenticationKey.get(), "Zo\xC3\xAB Dupont (Auth)",
                                                         {0x03}, citizenKey.get(), citizen, false);
        const Bytes nonRepudiation = issueCertificateDer(card.nonRepudiationKey.get(), "Zo\xC3\xAB Dupont (Signature)",
                                                         {0x04}, citizenKey.get(), citizen, false);
        const Bytes rrn = issueCertificateDer(card.rrnKey.get(), "RRN", {0x05}, rootKey.get(), root, false);

        const ByteBuffer photo = jpeg_photo();
        const ByteBuffer identity = identity_record(photo);
        const ByteBuffer identitySignature = bytes(sign_sha256(card.rrnKey.get(), identity));
        const ByteBuffer address = address_record();
        // The address signature covers the whole address file, its zero filling included, followed
        // by the identity signature. That ties the address to this identity, so a change to either
        // record means signing again.
        ByteBuffer signedAddress = address;
        signedAddress.append(identitySignature);
        card.files = {
            {{0xDF01, 0x4031}, identity},
            {{0xDF01, 0x4032}, identitySignature},
            {{0xDF01, 0x4033}, address},
            {{0xDF01, 0x4034}, bytes(sign_sha256(card.rrnKey.get(), signedAddress))},
            {{0xDF01, 0x4035}, photo},
            {{0xDF00, 0x5032}, token_information()},
            {{0xDF00, 0x5038}, bytes(authentication)},
            {{0xDF00, 0x5039}, bytes(nonRepudiation)},
            {{0xDF00, 0x503A}, bytes(citizen)},
            {{0xDF00, 0x503B}, bytes(root)},
            {{0xDF00, 0x503C}, bytes(rrn)},
        };
        return card;
    }();
    return made;
}

}  // namespace orv::test
