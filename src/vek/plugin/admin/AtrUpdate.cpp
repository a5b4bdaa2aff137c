/*
 * Replaces the installed ATR list when a POST names one with a different hash. post_atr checks the
 * token and compares hashes, download_atr_list fetches the new list into a temporary file beside
 * the old one, and atr_download_completion checks that file, renames it over the list and reloads
 * the reader plug-in. The success answer does not tell whether the list was replaced, since
 * failures in the completion are only logged.
 */
#include "framework/BasicException.hpp"
#include "framework/logging/Log.hpp"
#include "vek/plugin/admin/AdminRoutes.hpp"
#include "vek/plugin/admin/FileHash.hpp"
#include "vek/plugin/admin/TokenGate.hpp"
#include "vek/plugin/admin/data/Serializer.hpp"
#include "vek/rest/VekRestUtils.hpp"
#include "vek/server/FileDownloader.hpp"

#include <boost/filesystem/operations.hpp>

#include <stdlib.h>
#include <unistd.h>

namespace orv::vek::admin {
namespace {

namespace fs = boost::filesystem;
using framework::logging::channel_core;
using framework::logging::debug;
using framework::logging::error;
using framework::logging::info;
using framework::logging::warning;

// The error_code overload does not throw on a file system error, so a failed clean-up cannot
// replace the exception being handled in the catch blocks that call this.
void remove_quietly(const fs::path& path)
{
    boost::system::error_code ignored;
    fs::remove(path, ignored);
}

// A new file of its own in the list's folder, so two downloads never share a name and the checked
// file can replace the list by one rename.
fs::path make_download_path(const fs::path& list)
{
    // For a list named "cards.txt" the pattern is ".cards.txt.XXXXXX"; mkstemp overwrites the six
    // X in place and creates the file empty, which keeps the name reserved after the descriptor is
    // closed.
    std::string pattern = (list.parent_path() / ("." + list.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        FRAMEWORK_THROW(framework::runtime_exception("Failed to make the download file of the atr list"));
    }
    ::close(fd);
    return pattern;
}

void atr_download_completion(const plugin::PluginManager& manager, const AtrInfo& atr, const fs::path& list,
                             const boost::system::error_code& failure, const fs::path& downloaded)
{
    if (failure) {
        FRAMEWORK_LOG(channel_core, warning,
                      "Failed to download atr list " << downloaded.filename().string() << ": " << failure.message());
        remove_quietly(downloaded);
        return;
    }
    try {
        FRAMEWORK_LOG(channel_core, info, "Atr list " << downloaded.filename().string() << " downloaded");
        // The hash comes first, so a damaged download is dropped before isValidAtrList has to look
        // at it.
        if (!file_has_hash(downloaded, atr.hash)) {
            FRAMEWORK_LOG(channel_core, error, "The atr list has an incorrect hash");
            remove_quietly(downloaded);
            return;
        }
        if (!manager.isValidAtrList(downloaded)) {
            FRAMEWORK_LOG(channel_core, error, "The new ATR list is not valid");
            remove_quietly(downloaded);
            return;
        }
        // One rename replaces the list: readers find the old list or the new one, never none.
        FRAMEWORK_LOG(channel_core, debug, "Moving " << downloaded << " to " << list);
        // The download file was made private; the list is read by every reader of the machine.
        fs::permissions(downloaded, fs::owner_read | fs::owner_write | fs::group_read | fs::others_read);
        fs::rename(downloaded, list);
        // Only after the rename, so that the reload finds the new list. If it throws, the new list
        // stays: the download's name no longer exists, and the removal below finds nothing.
        manager.reloadReaderPlugin();
    } catch (const std::exception& e) {
        FRAMEWORK_LOG(channel_core, warning, e.what());
        remove_quietly(downloaded);
    }
}

void download_atr_list(const AdminContext& context, const AtrInfo& atr)
{
    const fs::path list = context.registry.getConfig().getSmartCardListPath();
    const fs::path target = make_download_path(list);
    FRAMEWORK_LOG(channel_core, info, "Starting download of atr list from " << atr.storagePath);
    // The completion gets copies, as the request's references may be gone when it runs. It takes
    // the manager rather than the whole context, which would make the downloader's own callback
    // hold the downloader.
    const plugin::PluginManager manager = context.manager;
    try {
        context.downloader->download(
            [manager, atr, list](const boost::system::error_code& failure, const fs::path& downloaded) {
                atr_download_completion(manager, atr, list, failure, downloaded);
            },
            atr.storagePath, target);
    } catch (...) {
        // The empty file was already made, so it must go when the download cannot be started; the
        // exception then reaches the route's caller and becomes the error answer.
        remove_quietly(target);
        throw;
    }
}

}  // namespace

rest::HttpResponse post_atr(const AdminContext& context, const rest::HttpRequest& request)
{
    GateResult gate = validateJWT(request, context.registry);
    if (!gate.passed()) {
        return std::move(gate.response);
    }
    const AtrInfo atr = Serializer::parseAtrInfo(request.jsonBody());
    const fs::path list = context.registry.getConfig().getSmartCardListPath();
    // A missing list counts as outdated. Posting the hash of the installed list again downloads
    // nothing and still answers with success.
    if (fs::exists(list) && file_has_hash(list, atr.hash)) {
        FRAMEWORK_LOG(channel_core, debug, "The latest ATR list has already been installed");
    } else {
        download_atr_list(context, atr);
    }
    return rest::make_success_response_no_data(context.registry.getConfig(), request.headers());
}

}  // namespace orv::vek::admin
