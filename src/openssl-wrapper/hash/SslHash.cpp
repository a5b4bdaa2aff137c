/*
 * Computes SHA-1 and SHA-2 digests of buffers and files through OpenSSL's EVP interface. Each hash
 * function creates a context, feeds it the data and finalizes it, in that order, and the context
 * is freed on return or throw. The tagged overloads fix the digest at compile time and return an
 * array of its size, while the last overload picks it at run time and returns a buffer. OpenSSL
 * failures carry the queued error; file failures do not.
 */
#include "openssl-wrapper/hash/SslHash.hpp"

#include "openssl-wrapper/SslError.hpp"
#include "openssl-wrapper/SslHandles.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>

namespace openssl {
namespace {

using MdCtxPtr = SslPtr<EVP_MD_CTX>;

// Returns a context that is ready for update; if initialisation fails, the smart pointer frees it
// during the throw.
MdCtxPtr new_digest_context(digest_t digest)
{
    MdCtxPtr context(EVP_MD_CTX_new());
    if (!context) {
        FRAMEWORK_THROW(openssl_failure("Failed to create the message digest context."));
    }
    if (EVP_DigestInit_ex(context.get(), detail::message_digest(digest), nullptr) != 1) {
        FRAMEWORK_THROW(openssl_failure("Failed to initialize the message digest context."));
    }
    return context;
}

void update(EVP_MD_CTX* context, const void* data, std::size_t length)
{
    if (EVP_DigestUpdate(context, data, length) != 1) {
        FRAMEWORK_THROW(openssl_failure("Failed to update the message digest context."));
    }
}

// N must be the size of the digest the context was initialised with: OpenSSL writes that many
// bytes into the array, 32 for SHA-256.
template <std::size_t N>
std::array<std::uint8_t, N> finalize(EVP_MD_CTX* context)
{
    std::array<std::uint8_t, N> result{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, result.data(), &length) != 1 || length != N) {
        FRAMEWORK_THROW(openssl_failure("Failed to finalize the message digest context."));
    }
    return result;
}

}  // namespace

namespace detail {

// The returned descriptions are constants of the library, so the caller does not free them.
const EVP_MD* message_digest(digest_t digest)
{
    switch (digest) {
    case digest_t::sha1:
        return EVP_sha1();
    case digest_t::sha224:
        return EVP_sha224();
    case digest_t::sha256:
        return EVP_sha256();
    case digest_t::sha384:
        return EVP_sha384();
    case digest_t::sha512:
        return EVP_sha512();
    }
    // Reached by a value outside the enumerators, which a cast from int can produce.
    FRAMEWORK_THROW(SecurityException("Unknown message digest."));
}

}  // namespace detail

template <digest_t D>
digest_bytes_t<D> hash(digest_tag_t<D>, const framework::memory::ByteBuffer& data)
{
    const MdCtxPtr context = new_digest_context(D);
    update(context.get(), data.data(), data.size());
    return finalize<digest_tag_t<D>::size>(context.get());
}

template <digest_t D>
digest_bytes_t<D> hash(digest_tag_t<D>, const boost::filesystem::path& file)
{
    const MdCtxPtr context(EVP_MD_CTX_new());
    if (!context) {
        FRAMEWORK_THROW(openssl_failure("Failed to create the message digest context."));
    }
    std::ifstream stream(file.string(), std::ios::binary);
    if (!stream) {
        FRAMEWORK_THROW(SecurityException("Failed to open the file stream."));
    }
    // The size is measured first, by seeking to the end and back, and it fixes how many bytes are
    // hashed.
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    stream.seekg(0, std::ios::beg);
    // tellg gives -1 on failure, and a failed seek shows in the stream state.
    if (size < 0 || !stream) {
        FRAMEWORK_THROW(SecurityException("Failed to read data from the file stream."));
    }
    if (EVP_DigestInit_ex(context.get(), detail::message_digest(D), nullptr) != 1) {
        FRAMEWORK_THROW(openssl_failure("Failed to initialize the message digest context."));
    }
    // A fixed buffer, so that a large package is never held in memory.
    char buffer[4096];
    std::streamoff position = 0;
    // An empty file skips the loop and gives the digest of no bytes.
    while (position < size) {
        // The last chunk is cut to what remains, since asking for more would make read fail at the
        // end of the file: 10000 bytes are read as 4096, 4096 and 1808.
        const auto chunk = static_cast<std::streamsize>(std::min<std::streamoff>(sizeof(buffer), size - position));
        // A short read fails too, so a file that shrinks meanwhile raises an error instead of
        // giving the digest of a part.
        if (!stream.read(buffer, chunk)) {
            FRAMEWORK_THROW(SecurityException("Failed to read data from the file stream."));
        }
        update(context.get(), buffer, static_cast<std::size_t>(chunk));
        position += chunk;
    }
    return finalize<digest_tag_t<D>::size>(context.get());
}

framework::memory::ByteBuffer hash(digest_t digest, const framework::memory::ByteBuffer& data)
{
    const MdCtxPtr context = new_digest_context(digest);
    update(context.get(), data.data(), data.size());
    // Large enough for the output of any digest; length then tells how many bytes were written.
    std::uint8_t result[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), result, &length) != 1) {
        FRAMEWORK_THROW(openssl_failure("Failed to finalize the message digest context."));
    }
    return framework::memory::ByteBuffer(result, length);
}

// The template bodies live here, so callers link against these instantiations. A new digest needs
// a line below as well as an enumerator, an entry in digest_sizes, a wider bound in Digest and a
// case in message_digest.
#define ORV_INSTANTIATE_HASH(D)                                                                   \
    template digest_bytes_t<D> hash<D>(digest_tag_t<D>, const framework::memory::ByteBuffer&); \
    template digest_bytes_t<D> hash<D>(digest_tag_t<D>, const boost::filesystem::path&)
ORV_INSTANTIATE_HASH(digest_t::sha1);
ORV_INSTANTIATE_HASH(digest_t::sha224);
ORV_INSTANTIATE_HASH(digest_t::sha256);
ORV_INSTANTIATE_HASH(digest_t::sha384);
ORV_INSTANTIATE_HASH(digest_t::sha512);
#undef ORV_INSTANTIATE_HASH

}  // namespace openssl
