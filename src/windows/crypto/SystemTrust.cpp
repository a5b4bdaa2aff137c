/*
 * Adds one certificate to the system's trusted authorities or takes it away, by changing a single
 * PEM file and then running the update command. trust converts the certificate to PEM, replaces
 * the file and updates; untrust updates only when it really removed a file. The file change comes
 * first because the command works from what the folder holds.
 */
#include "windows/crypto/SystemTrust.hpp"

#include "framework/filesystem/AtomicFile.hpp"
#include "framework/memory/ByteBuffer.hpp"
#include "windows/crypto/Certificate.hpp"
#include "windows/crypto/CryptoException.hpp"
#include "windows/crypto/OpenSsl.hpp"
#include "windows/crypto/ToolProcess.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <memory>

namespace windows::crypto {
namespace {

// Readable by every user: the bundle built from it is.
constexpr mode_t system_trust_file_mode = 0644;

// Decodes the certificate's DER bytes into an X509 and writes that as PEM into a memory BIO.
std::string to_pem(const Certificate& certificate)
{
    const framework::memory::ByteBuffer der = certificate.getEncoded();
    // d2i_X509 moves the pointer it is given past the bytes it read, so it gets a separate cursor.
    const unsigned char* cursor = der.data();
    const std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())),
                                                          &X509_free);
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!x509 || !bio || PEM_write_bio_X509(bio.get(), x509.get()) != 1) {
        FRAMEWORK_THROW(detail::openssl_error("Failed to encode the certificate as PEM.", NTE_BAD_DATA));
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The bytes belong to the BIO, which is freed on return, so they are copied out here.
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

SystemTrust::SystemTrust(std::filesystem::path folder, std::string updateCommand)
    : folder_(std::move(folder)), updateCommand_(std::move(updateCommand))
{
}

void SystemTrust::trust(const Certificate& certificate) const
{
    // Encoding happens inside the try as well, so a certificate that cannot be encoded is reported
    // in the same way as a failed write, with EIO.
    try {
        framework::filesystem::writeFileAtomically(file(), to_pem(certificate), system_trust_file_mode);
    } catch (const std::exception&) {
        FRAMEWORK_THROW(CryptoException("Failed to write the certificate to the system authorities.", EIO,
                                        std::system_category()));
    }
    update();
}

void SystemTrust::untrust() const
{
    std::error_code error;
    // remove returns false both for a missing file and for a failure; only the error code tells
    // them apart. A missing file means nothing changed, so the command is not run.
    if (!std::filesystem::remove(file(), error)) {
        if (error) {
            FRAMEWORK_THROW(CryptoException("Failed to remove the certificate from the system authorities.",
                                            error.value(), std::system_category()));
        }
        return;
    }
    update();
}

void SystemTrust::update() const
{
    ToolRun run;
    // The whole command is one argument and is not split at spaces: "tool --fresh" would be looked
    // up as a program of that name.
    run.arguments = {updateCommand_};
    const ToolResult result = runTool(run);
    if (result.exitCode != 0) {
        FRAMEWORK_THROW(CryptoException("Failed to update the system authorities.", result.exitCode,
                                        std::generic_category())
                        << framework::tag<tool_program_>(updateCommand_) << framework::tag<tool_output_>(result.output));
    }
}

}  // namespace windows::crypto
