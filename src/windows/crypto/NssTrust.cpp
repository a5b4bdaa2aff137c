/*
 * Manages one certificate nickname in an NSS database by running certutil and judging its exit
 * code. The calls go through certutil(), which adds the database, the user and the folders;
 * checked() turns a nonzero exit into an exception. trust() first removes what the nickname holds
 * and then adds, so repeated calls do not pile up certificates.
 */
#include "windows/crypto/NssTrust.hpp"

#include "framework/memory/ByteBuffer.hpp"
#include "windows/crypto/Certificate.hpp"
#include "windows/crypto/CryptoException.hpp"

#include <cerrno>

namespace windows::crypto {
namespace {

constexpr char certutil_program[] = "certutil";
constexpr char database_file[] = "cert9.db";

// Lists each folder from just below the home down to the database, outermost first: /home/u and
// /home/u/.pki/nssdb give /home/u/.pki and /home/u/.pki/nssdb. A folder outside the home yields
// ".." and the home itself ".", and both are refused.
std::vector<std::filesystem::path> folders_below(const std::filesystem::path& home, const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> chain;
    std::filesystem::path current = home;
    for (const auto& part : folder.lexically_relative(home)) {
        if (part == ".." || part == "." || part.empty()) {
            FRAMEWORK_THROW(CryptoException("The NSS database is not below the home.", EINVAL, std::system_category())
                            << framework::tag<nss_database_>(folder.string()));
        }
        current /= part;
        chain.push_back(current);
    }
    return chain;
}

}  // namespace

// folders_below reads the member folder_, since the parameter has been moved from; folder_ must
// therefore stay declared before chain_.
NssDatabase::NssDatabase(std::filesystem::path home, std::filesystem::path folder, std::optional<UserIdentity> owner)
    : folder_(std::move(folder)), chain_(folders_below(home, folder_)), owner_(owner)
{
}

bool NssDatabase::exists() const
{
    std::error_code ignored;
    // A link in place of the file does not count, and neither does a status that cannot be read.
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(folder_ / database_file, ignored));
}

ToolResult NssDatabase::certutil(std::vector<std::string> arguments, std::string input) const
{
    ToolRun run;
    run.arguments = {certutil_program};
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    run.arguments.push_back("-d");
    run.arguments.push_back("sql:" + folder_.string());
    run.input = std::move(input);
    run.identity = owner_;
    run.ownedFolders = chain_;
    return runTool(run);
}

void NssDatabase::checked(const char* failure, std::vector<std::string> arguments, std::string input) const
{
    const ToolResult result = certutil(std::move(arguments), std::move(input));
    // The exit code becomes the exception's code, and the tool's output is attached as a tag.
    if (result.exitCode != 0) {
        FRAMEWORK_THROW(CryptoException(failure, result.exitCode, std::generic_category())
                        << framework::tag<nss_database_>(folder_.string())
                        << framework::tag<tool_output_>(result.output));
    }
}

bool NssDatabase::holds() const
{
    // A nonzero exit reads as "not held" whatever its reason, which is why untrust() lists the
    // database with checked() first.
    return exists() && certutil({"-L", "-n", nss_trust_nickname}).exitCode == 0;
}

void NssDatabase::trust(const Certificate& certificate) const
{
    if (!exists()) {
        checked("Failed to create the NSS database.", {"-N", "--empty-password"});
    }
    // The old certificates go first, so if adding fails the nickname is left without one.
    untrust();
    const framework::memory::ByteBuffer der = certificate.getEncoded();
    checked("Failed to add the certificate to the NSS database.",
            {"-A", "-n", nss_trust_nickname, "-t", nss_server_authority_trust},
            std::string(der.begin(), der.end()));
}

void NssDatabase::untrust() const
{
    if (!exists()) {
        return;
    }
    // A database that cannot be listed is damaged: that is raised, not read as "nothing to delete".
    checked("Failed to read the NSS database.", {"-L"});
    // Each round looks first and then deletes once: with two copies, two rounds delete and the
    // third returns. The limit ends the loop if deleting has no effect.
    for (int copy = 0; copy < nss_nickname_copy_limit; ++copy) {
        if (!holds()) {
            return;
        }
        checked("Failed to delete the certificate from the NSS database.", {"-D", "-n", nss_trust_nickname});
    }
    FRAMEWORK_THROW(CryptoException("The NSS database keeps the certificate.", EEXIST, std::system_category())
                    << framework::tag<nss_database_>(folder_.string()));
}

}  // namespace windows::crypto
