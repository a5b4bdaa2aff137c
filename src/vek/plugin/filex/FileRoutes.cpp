/*
 * Answers the page's requests on single files and folders. Each handler works inside answer(),
 * which turns the returned JSON or an exception into the response. The common path is to parse the
 * body, take the app id from the headers, look up the root of the entity's type in the mapping,
 * open it as a TypeFolder and resolve the page's names against it. Copy and move share transfer()
 * and differ in the new name and in the function that does the work; rename stays within one
 * folder. Error codes of the file operations go through validateErrorCode.
 */
#include "vek/plugin/filex/FileRoutes.hpp"

#include "framework/filesystem/PendingFile.hpp"
#include "vek/VekException.hpp"
#include "vek/filex/FileExchangeUtils.hpp"
#include "vek/plugin/filex/HandlerFrame.hpp"
#include "vek/plugin/filex/TypeFolder.hpp"
#include "vek/plugin/filex/VekFileExchangeUtilities.hpp"
#include "vek/plugin/filex/data/VekFileExchangeSerializer.hpp"

#include <boost/filesystem/operations.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orv::vek::plugin::filex {

namespace {

namespace fs = boost::filesystem;
using vek::filex::FileExchangeUtils;
using vek::filex::r;
using vek::filex::w;


// A named folder a copy or a move goes to must exist; the root of the type is not checked here
// (its absence fails the work itself).
void require_destination_folder(const TypeFolder& to, const std::optional<relative_path_t>& relPath)
{
    if (relPath) {
        to.requireExisting(to.resolve({relPath->string()}));
    }
}

// Copies or moves `filename` of one type to another; `act` does the work on the two paths.
template <typename Input, typename Act>
web::json::value transfer(FileExchangeMapping& mapping, const std::string& app, const Input& input,
                          const std::string& newName, Act act)
{
    // Both types are looked up under the same entity, so a transfer crosses types but not
    // entities.
    const FileExchangeEntity from = mapping.findEntityType(app, input.entity, input.from_type);
    const FileExchangeEntity to = mapping.findEntityType(app, input.entity, input.to_type);
    const TypeFolder source(from.root, w);
    // target is built with source at hand, so source must be declared first and outlive it; both
    // stay open until the answer is made, since dst is still described at the end.
    const TypeFolder target(to.root, w, source);
    const fs::path src = source.resolve(input.from_rel_path, input.filename);
    // A missing source is reported before the destination folder is tested, and both tests come
    // before act changes anything.
    source.requireExisting(src);
    require_destination_folder(target, input.to_rel_path);
    // With roots /x and /y, moving a.txt from in to out gives src /x/in/a.txt and dst
    // /y/out/a.txt; a copy puts its new_filename in the last place.
    const fs::path dst = target.resolve(input.to_rel_path, newName);
    FileExchangeUtils::validateErrorCode(act(src.string(), dst.string()), w);
    return Serializer::serializeFile(to.root, FileExchangeFileInfo(input.entity, input.to_type, dst));
}

}  // namespace

// rel_path names the file itself here, not its folder. A missing file is a normal answer, so
// requireExisting is not called.
rest::HttpResponse handle_post_exists_file(const config::VekConfig& config, const rest::HttpRequest& request,
                                           FileExchangeMapping& mapping)
{
    return answer("Handled POST exists file", config, request, [&] {
        const ExistsFileInput input = Serializer::parseExistsFileInput(request.jsonBody());
        const std::string app = FileExchangeUtilities::getAppId(request.headers());
        const FileExchangeEntity record = mapping.findEntityType(app, input.entity, input.type);
        const TypeFolder root(record.root, r);
        const fs::path path = root.resolve({input.rel_path.string()});
        boost::system::error_code error;
        // status() follows links, so a link to a regular file gives true; a folder gives false.
        const bool isFile = fs::is_regular_file(fs::status(path, error));
        // For docs/a.txt, a missing docs and a docs that is itself a file both mean that there is
        // no such file, and the answer is false. Other errors, such as denied access, fail the
        // request, because false would claim that the file is absent.
        if (error && error != boost::system::errc::no_such_file_or_directory &&
            error != boost::system::errc::not_a_directory) {
            FileExchangeUtils::validateErrorCode(error, r);
        }
        return Serializer::serializeBoolean(isFile);
    });
}

rest::HttpResponse handle_post_access_mode(const config::VekConfig& config, const rest::HttpRequest& request,
                                           FileExchangeMapping& mapping)
{
    return answer("Handled POST access mode", config, request, [&] {
        const AccessModeInput input = Serializer::parseAccessModeInput(request.jsonBody());
        const std::string app = FileExchangeUtilities::getAppId(request.headers());
        const FileExchangeEntity record = mapping.findEntityType(app, input.entity, input.type);
        const TypeFolder root(record.root, r);
        // Without rel_path the question is about the root itself, which must then exist as well.
        const fs::path path = input.rel_path ? root.resolve({input.rel_path->string()}) : record.root;
        root.requireExisting(path);
        return Serializer::serializeAccessMode(vek::filex::get_access_mode(path));
    });
}

rest::HttpResponse handle_post_create_dir(const config::VekConfig& config, const rest::HttpRequest& request,
                                          FileExchangeMapping& mapping)
{
    return answer("Handled POST create dir", config, request, [&] {
        const CreateDirInput input = Serializer::parseCreateDirInput(request.jsonBody());
        const std::string app = FileExchangeUtilities::getAppId(request.headers());
        const FileExchangeEntity record = mapping.findEntityType(app, input.entity, input.type);
        const TypeFolder root(record.root, w);
        const fs::path path = root.resolve({input.rel_path.string()});
        // An existing folder is a success and is described like a new one, so the request can be
        // repeated.
        if (root.exists(path)) {
            // Something else under the folder's name is not the folder asked for.
            boost::system::error_code error;
            if (!fs::is_directory(path, error)) {
                FRAMEWORK_THROW(VekIoFileAlreadyExistsException("A file of that name exists"));
            }
        } else if (input.recursive) {
            root.createFolders(path);
        } else {
            boost::system::error_code error;
            // Makes the last level only, so a/b fails when a does not exist; the missing parent
            // comes back as an error code, not as an exception.
            fs::create_directory(path, error);
            FileExchangeUtils::validateErrorCode(error, w);
        }
        return Serializer::serializeFile(record.root, FileExchangeFileInfo(input.entity, input.type, path));
    });
}

rest::HttpResponse handle_post_copy_file(const config::VekConfig& config, const rest::HttpRequest& request,
                                         FileExchangeMapping& mapping)
{
    return answer("Handled POST copy file", config, request, [&] {
        const CopyFileInput input = Serializer::parseCopyFileInput(request.jsonBody());
        const std::string app = FileExchangeUtilities::getAppId(request.headers());
        return transfer(mapping, app, input, input.new_filename, framework::filesystem::copy_regular_file);
    });
}

rest::HttpResponse handle_post_move_file(const config::VekConfig& config, const rest::HttpRequest& request,
                                         FileExchangeMapping& mapping)
{
    return answer("Handled POST move file", config, request, [&] {
        const MoveFileInput input = Serializer::parseMoveFileInput(request.jsonBody());
        const std::string app = FileExchangeUtilities::getAppId(request.headers());
        // A move keeps its filename; the type and the folder are what can change.
        return transfer(mapping, app, input, input.filename, framework::filesystem::move_replacing);
    });
}

rest::HttpResponse handle_post_rename_file(const config::VekConfig& config, const rest::HttpRequest& request,
                                           FileExchangeMapping& mapping)
{
    return answer("Handled POST rename file", config, request, [&] {
        const RenameFileInput input = Serializer::parseRenameFileInput(request.jsonBody());
        const std::string app = FileExchangeUtilities::getAppId(request.headers());
        const FileExchangeEntity record = mapping.findEntityType(app, input.entity, input.type);
        const TypeFolder root(record.root, w);
        // Both paths use the same rel_path, so the file changes its name but not its folder.
        const fs::path src = root.resolve(input.rel_path, input.filename);
        const fs::path dst = root.resolve(input.rel_path, input.new_filename);
        root.requireExisting(src);
        FileExchangeUtils::validateErrorCode(framework::filesystem::move_replacing(src.string(), dst.string()), w);
        return Serializer::serializeFile(record.root, FileExchangeFileInfo(input.entity, input.type, dst));
    });
}

}  // namespace orv::vek::plugin::filex
