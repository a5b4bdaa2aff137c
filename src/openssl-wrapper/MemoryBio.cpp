/*
 * Connects ByteBuffer with OpenSSL's memory BIOs: one function lets OpenSSL read existing bytes,
 * the other collects what a callback writes.
 */
#include "openssl-wrapper/MemoryBio.hpp"

#include "openssl-wrapper/SslError.hpp"

#include <openssl/bio.h>

#include <climits>

namespace openssl {

// The BIO is read-only and refers to the bytes without copying them, so the buffer must outlive it
// and stay unchanged.
BioPtr read_bio(const framework::memory::ByteBuffer& bytes)
{
    // OpenSSL takes the length as an int, and a negative one would make it look for a terminating
    // zero instead.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        FRAMEWORK_THROW(SecurityException("The input is too large for a memory BIO."));
    }
    // OpenSSL refuses a null buffer, which is what an empty vector may hold.
    static const std::uint8_t no_bytes = 0;
    BioPtr bio(BIO_new_mem_buf(bytes.empty() ? &no_bytes : bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) {
        FRAMEWORK_THROW(openssl_failure("Failed to create a memory BIO."));
    }
    return bio;
}

framework::memory::ByteBuffer write_to_bio(const std::function<int(BIO*)>& write, const char* saveMessage)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    // Only a return value of exactly 1 counts as success; zero and negative results raise with the
    // caller's message.
    if (!bio || write(bio.get()) != 1) {
        FRAMEWORK_THROW(openssl_failure(saveMessage));
    }
    if (BIO_flush(bio.get()) != 1) {
        FRAMEWORK_THROW(openssl_failure("Failed to flush the BIO."));
    }
    char* data = nullptr;
    // The data still belongs to the BIO, so it is copied into the result before the BIO is freed
    // on return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return framework::memory::ByteBuffer(reinterpret_cast<const std::uint8_t*>(data),
                                         length > 0 ? static_cast<std::size_t>(length) : 0);
}

}  // namespace openssl
