/*
 * Answers two requests with the place of one file: the type's record gives the root, a TypeFolder
 * on that root confines the page's relative path and name below it, and root and full path go back
 * together. Download works in write mode, may map a missing type and creates missing folders,
 * while upload works in read mode and needs the file to exist. The TypeFolder is built only after
 * the mapping work, so the mapping is not touched under the folder owner's identity.
 */
#include "vek/plugin/filex/TransferRoutes.hpp"

#include "framework/logging/Log.hpp"
#include "vek/VekException.hpp"
#include "vek/plugin/filex/HandlerFrame.hpp"
#include "vek/plugin/filex/TypeFolder.hpp"
#include "vek/plugin/filex/VekFileExchangeUtilities.hpp"
#include "vek/plugin/filex/data/VekFileExchangeSerializer.hpp"

#include <optional>
#include <string>
#include <vector>

namespace orv::vek::plugin::filex {

namespace {

namespace logging = framework::logging;
namespace fs = boost::filesystem;


// The order of the checks decides the outcome: an existing mapping wins, then implicit creation,
// and only then is an error chosen. With implicit creation an unknown entity is therefore no
// error.
FileExchangeEntity download_type(const config::VekConfig& config, FileExchangeMapping& mapping, const std::string& app,
                                 const DownloadInput& input, const folder_dialog_t& folderDialog)
{
    if (auto found = mapping.findType(app, input.entity, input.type)) {
        return *found;
    }
    if (input.implicit_creation_type) {
        const unsigned int seconds = input.timeout > 0 ? static_cast<unsigned int>(input.timeout) : 0u;
        return mapping.createMappingWithFolderDialog(app, input.entity, input.type, [&] {
            return folderDialog(config, fs::path(), seconds);
        });
    }
    // A known entity without this type and an unknown entity raise different exceptions, so the
    // page can tell them apart.
    if (mapping.entityExists(app, input.entity)) {
        FRAMEWORK_LOG(logging::channel_core, logging::error, "Type " << input.type << " does not exist");
        FRAMEWORK_THROW(VekIoTypeNotFoundException("Type does not exist"));
    }
    FRAMEWORK_LOG(logging::channel_core, logging::error, "Entity " << input.entity << " does not exist");
    FRAMEWORK_THROW(VekIoEntityNotFoundException("Entity does not exist"));
}

}  // namespace

rest::HttpResponse handle_post_download(const config::VekConfig& config, const rest::HttpRequest& request,
                                        FileExchangeMapping& mapping, const folder_dialog_t& folderDialog)
{
    return answer("Handled POST download internal", config, request, [&] {
        const DownloadInput input = Serializer::parseDownloadInput(config, request.jsonBody());
        const std::string app = FileExchangeUtilities::getAppId(request.headers());
        const FileExchangeEntity record = download_type(config, mapping, app, input, folderDialog);
        const TypeFolder root(record.root, vek::filex::w);
        // With root /data/x, relative path a/b and name c.txt, /data/x/a/b is created when missing
        // and /data/x/a/b/c.txt is answered. Without a relative path no folder is made here.
        if (input.rel_path) {
            const fs::path folder = root.resolve({input.rel_path->string()});
            if (!root.exists(folder)) {
                root.createFolders(folder);
            }
        }
        const fs::path full = root.resolve(input.rel_path, input.filename);
        return Serializer::serializeFileLocation(record.root, full);
    });
}

rest::HttpResponse handle_post_upload(const config::VekConfig& config, const rest::HttpRequest& request,
                                      FileExchangeMapping& mapping)
{
    return answer("Handled POST upload internal", config, request, [&] {
        const UploadInput input = Serializer::parseUploadInput(request.jsonBody());
        const std::string app = FileExchangeUtilities::getAppId(request.headers());
        const FileExchangeEntity record = mapping.findEntityType(app, input.entity, input.type);
        const TypeFolder root(record.root, vek::filex::r);
        const fs::path full = root.resolve(input.rel_path, input.filename);
        // Unlike a download target, the file must be there already; its absence ends the request
        // before a location is answered.
        root.requireExisting(full);
        return Serializer::serializeFileLocation(record.root, full);
    });
}

}  // namespace orv::vek::plugin::filex
