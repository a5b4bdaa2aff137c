#pragma once

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

// Where the program's own files are: the program, the service's log folder, the agents' log
// folders and the log files in them; and the names of the service's key and certificate.
namespace orv::vek {

// The name of the service's RSA key, and the configuration's cert_name.
inline const std::wstring CERT_NAME = L"Orvanta Key";
// The subject text of the service certificate; certificates made by the service add ", L=" and
// an identifier, and the lookup matches any subject containing this text.
inline const std::wstring CERT_SUBJECT = L"C=BE, O=Meridel, OU=Product Development, CN=orvanta";

// The program file that runs; raises VekException "Failed to get the executable location".
boost::filesystem::path get_executable_path();

// The service's log folder, which is also its data folder (…/MRD/Orvanta).
boost::filesystem::path get_log_folder_path();

// The log folders of the per-user agents that exist: the temporary folder / "MRD" / "Orvanta",
// taken only when it is a real folder, not a link.
std::vector<boost::filesystem::path> get_user_log_folder_paths();

// The ".log" files (extension in any case) directly in one folder, in listing order: regular
// files only, links not followed, no names beginning with "." or "~". A missing folder gives none.
std::vector<boost::filesystem::path> list_log_files(const boost::filesystem::path& folder);
std::vector<boost::filesystem::path> list_log_files(const std::vector<boost::filesystem::path>& folders);

}  // namespace orv::vek
