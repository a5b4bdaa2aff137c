/*
 * Keeps the link between an application's entity and type and a root folder on disk. Each handler
 * parses the body, takes the application id from the headers, consults the mapping and serializes
 * a record, a list of records or a boolean; what is raised on the way leaves through the handler
 * frame. Routes that set a root get it from the folder dialog or, for creation without a dialog,
 * from the page. Where a handler touches the disk through a TypeFolder, that object sits in a
 * block of its own, apart from the mapping calls.
 */
#include "vek/plugin/filex/TypeRoutes.hpp"

#include "framework/logging/Log.hpp"
#include "vek/VekException.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/filex/FileExchangeUtils.hpp"
#include "vek/plugin/filex/HandlerFrame.hpp"
#include "vek/plugin/filex/Paging.hpp"
#include "vek/plugin/filex/TypeFolder.hpp"
#include "vek/plugin/filex/VekFileExchangeUtilities.hpp"
#include "vek/plugin/filex/data/VekFileExchangeSerializer.hpp"
#include "vek/utils/VekUtilities.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <locale>

namespace orv::vek::plugin::filex {

namespace {

namespace logging = framework::logging;
namespace fs = boost::filesystem;
using vek::filex::FileExchangeEntity;
using vek::filex::type_status_t;
using vek::filex::w;

// Negative values must not reach the cast, where -1 would become a huge unsigned number; they turn
// into 0, the dialog's value for no limit.
unsigned int dialog_seconds(int timeout) { return timeout > 0 ? static_cast<unsigned int>(timeout) : 0u; }

// The sort key of a type: its name in capitals of the classic locale, compared byte by byte,
// so "ab" comes before "a_b".
std::string sort_key(const std::string& type) { return boost::algorithm::to_upper_copy(type, std::locale::classic()); }

// A folder a page names as a root: absolute, without "." or ".." components.
bool is_plain_absolute(const fs::path& folder)
{
    // Checked on the components and not on the text, so a name such as "a..b" passes while
    // "/home/../etc" does not.
    if (!folder.is_absolute()) {
        return false;
    }
    return std::none_of(folder.begin(), folder.end(), [](const fs::path& part) { return part == "." || part == ".."; });
}

}  // namespace

rest::HttpResponse handle_post_list_types(const config::VekConfig& config, const rest::HttpRequest& request,
                                          FileExchangeMapping& mapping)
{
    return answer("Handled POST list types", config, request, [&] {
        const ListTypesInput input = Serializer::parseListTypesInput(request.jsonBody());
        const std::string app = FileExchangeUtilities::getAppId(request.headers());
        const auto map = mapping.findMap(app);
        // An application without a map has an empty list of types, which is a valid answer; only a
        // request for a particular entity fails.
        if (!map) {
            if (input.entity) {
                FRAMEWORK_THROW(VekIoEntityNotFoundException("Entity not found"));
            }
            return Serializer::serializeTypes(app, {});
        }
        std::vector<FileExchangeEntity> records;
        for (const auto& record : map->entities) {
            // A missing entity in the request selects the records of all entities. The classic
            // locale keeps the comparison independent of the system's language settings.
            if (!input.entity || boost::algorithm::iequals(record.entity, *input.entity, std::locale::classic())) {
                records.push_back(record);
            }
        }
        // Without an entity an empty result is no error, matching the case of no map above.
        if (input.entity && records.empty()) {
            FRAMEWORK_THROW(VekIoEntityNotFoundException("Entity not found"));
        }
        const bool descending = input.paging && input.paging->sort == vek::filex::file_sort_t::desc;
        // Descending order swaps the operands instead of negating the result: std::sort needs a
        // comparison that is false for equal keys, and a negated "less" would be true for them.
        std::sort(records.begin(), records.end(), [descending](const FileExchangeEntity& a, const FileExchangeEntity& b) {
            return descending ? sort_key(b.type) < sort_key(a.type) : sort_key(a.type) < sort_key(b.type);
        });
        // Paging comes after filter and sort, so positions count within the sorted result: of five
        // records, start 3 and size 2 give the third and fourth.
        if (input.paging) {
            records = apply_paging(records, *input.paging);
        }
        return Serializer::serializeTypes(app, records);
    });
}

// The lookup returns a record and not an optional, so there is no branch for a missing type here;
// compare the exists route, which answers false for it.
rest::HttpResponse handle_post_list_type(const config::VekConfig& config, const rest::HttpRequest& request,
                                         FileExchangeMapping& mapping)
{
    return answer("Handled POST list type", config, request, [&] {
        const ListTypeInput input = Serializer::parseListTypeInput(request.jsonBody());
        const std::string app = FileExchangeUtilities::getAppId(request.headers());
        return Serializer::serializeType(app, mapping.findEntityType(app, input.entity, input.type));
    });
}

rest::HttpResponse handle_post_exists_type(const config::VekConfig& config, const rest::HttpRequest& request,
                                           FileExchangeMapping& mapping)
{
    return answer("Handled POST exists type", config, request, [&] {
        const ListTypeInput input = Serializer::parseListTypeInput(request.jsonBody());
        const std::string app = FileExchangeUtilities::getAppId(request.headers());
        // An unknown entity is an error, while an unknown type of a known entity is the answer
        // false; so the entity is tested first.
        if (!mapping.entityExists(app, input.entity)) {
            FRAMEWORK_THROW(VekIoEntityNotFoundException("Entity does not exist"));
        }
        return Serializer::serializeBoolean(mapping.findType(app, input.entity, input.type).has_value());
    });
}

rest::HttpResponse handle_post_delete_type(const config::VekConfig& config, const rest::HttpRequest& request,
                                           FileExchangeMapping& mapping)
{
    return answer("Handled POST delete type", config, request, [&] {
        const ListTypeInput input = Serializer::parseListTypeInput(request.jsonBody());
        const std::string app = FileExchangeUtilities::getAppId(request.headers());
        // The record found is not used. The lookup runs before the removal so that anything it
        // raises ends the request with the mapping untouched.
        mapping.findEntityType(app, input.entity, input.type);
        // Only the mapping goes; the folder and its files stay.
        mapping.removeEntityType(app, input.entity, input.type);
        return Serializer::serializeBoolean(true);
    });
}

// Two ways lead to a new mapping: with the dialog the page's folder is merely where the dialog
// opens, without it that folder becomes the root and has to pass the checks below.
rest::HttpResponse handle_post_create_type(const config::VekConfig& config, const rest::HttpRequest& request,
                                           FileExchangeMapping& mapping, const folder_dialog_t& folderDialog)
{
    return answer("Handled POST create type", config, request, [&] {
        const CreateTypeInput input = Serializer::parseCreateTypeInput(config, request.jsonBody());
        const std::string app = FileExchangeUtilities::getAppId(request.headers());
        // Creation never replaces a mapping; changing the root of an existing type is the work of
        // the update route.
        if (mapping.findType(app, input.entity, input.type)) {
            FRAMEWORK_LOG(logging::channel_core, logging::error,
                          "Mapping with entity " << input.entity << " and type " << input.type << " already exists");
            FRAMEWORK_THROW(VekIoTypeAlreadyExistsException("Mapping does already exists"));
        }
        const fs::path& folder = input.init_tabs_path;
        if (input.show_modal) {
            boost::system::error_code error;
            // The path test comes first, so a relative path or one with dot components is not
            // looked up on disk. The error code keeps a failed lookup from throwing; it reads as
            // not usable, and the dialog opens in the home directory instead.
            const bool usable = is_plain_absolute(folder) && fs::is_directory(folder, error);
            const fs::path start = usable ? folder : utils::VekUtilities::getUserHomeDir();
            const auto record = mapping.createMappingWithFolderDialog(app, input.entity, input.type, [&] {
                return folderDialog(config, start, dialog_seconds(input.timeout));
            });
            return Serializer::serializeType(app, record);
        }
        // Without a dialog the page names the root itself: only an existing folder of a user (not
        // root's, in a service of root), reached with that user's rights.
        if (!is_plain_absolute(folder)) {
            vek::filex::FileExchangeUtils::throwNoAccess(w);
        }
        {
            // In a process of root the folder is tested with its owner's rights. The block ends
            // that identity before the mapping is stored below.
            const TypeFolder root(folder, w);
            root.requireExisting(folder);
            boost::system::error_code error;
            // An existing path may still be a plain file, which cannot serve as a root.
            if (!fs::is_directory(folder, error)) {
                FRAMEWORK_THROW(VekIoContentException("Not a folder"));
            }
        }
        const FileExchangeEntity record{input.entity, input.type, folder, type_status_t::mapped};
        mapping.addEntityType(app, record);
        return Serializer::serializeType(app, record);
    });
}

// Makes sure that both the mapping and a folder below its root exist. The dialog is shown when the
// type is not mapped or the page asks for it; otherwise the stored root is used without asking the
// user.
rest::HttpResponse handle_post_create_type_dirs(const config::VekConfig& config, const rest::HttpRequest& request,
                                                FileExchangeMapping& mapping, const folder_dialog_t& folderDialog)
{
    return answer("Handled POST create type dirs", config, request, [&] {
        const CreateTypeDirsInput input = Serializer::parseCreateTypeDirsInput(config, request.jsonBody());
        const std::string app = FileExchangeUtilities::getAppId(request.headers());
        const auto found = mapping.findType(app, input.entity, input.type);
        // Also the dialog's starting point: the present root for a mapped type, an empty path for
        // a new one.
        fs::path root = found ? found->root : fs::path();
        if (!found || input.show_modal) {
            root = folderDialog(config, root, dialog_seconds(input.timeout));
            // An empty path means the user chose nothing; the request ends here, before a mapping
            // or a folder is written.
            if (root.empty()) {
                FRAMEWORK_THROW(VekIoNotificationException("No path selected by the user"));
            }
        }
        const FileExchangeEntity record{input.entity, input.type, root, type_status_t::mapped};
        // Runs for a type found earlier as well, even with an unchanged root, and before the
        // TypeFolder below takes the owner's identity.
        mapping.addEntityType(app, record);
        {
            const TypeFolder folder(root, w);
            // The page's relative path is confined below the root just chosen or found, so a
            // request cannot create folders elsewhere.
            const fs::path target = folder.resolve({input.rel_path.string()});
            if (!folder.exists(target)) {
                folder.createFolders(target);
            }
        }
        return Serializer::serializeType(app, record);
    });
}

rest::HttpResponse handle_post_update_type(const config::VekConfig& config, const rest::HttpRequest& request,
                                           FileExchangeMapping& mapping, const folder_dialog_t& folderDialog)
{
    return answer("Handled POST update type", config, request, [&] {
        const UpdateTypeInput input = Serializer::parseUpdateTypeInput(config, request.jsonBody());
        const std::string app = FileExchangeUtilities::getAppId(request.headers());
        // Looked up before the dialog, so a failed lookup does not trouble the user; the stored
        // root is also where the dialog opens.
        const FileExchangeEntity stored = mapping.findEntityType(app, input.entity, input.type);
        const std::string chosen = folderDialog(config, stored.root, dialog_seconds(input.timeout));
        // Leaving without a choice keeps the old mapping, because the update comes only after this
        // test.
        if (chosen.empty()) {
            FRAMEWORK_THROW(VekIoNotificationException("No path selected by the user"));
        }
        const FileExchangeEntity updated{input.entity, input.type, fs::path(chosen), type_status_t::mapped};
        // Only the mapping is written: this handler neither moves files from the old root nor
        // creates the new one.
        mapping.updateEntityType(app, updated);
        return Serializer::serializeType(app, updated);
    });
}

}  // namespace orv::vek::plugin::filex
