/*
 * Lists, describes and counts what lies below the roots of an entity's types. The two listing
 * handlers gather pairs of root and entry, then hand them to cut_and_serialize, which sorts them,
 * cuts out the page asked for and describes what is left. File info and file count go through
 * on_named_path, which finds one existing path and runs a small function on it. Gathering and
 * describing each open their own TypeFolder, and the one used for gathering is closed before
 * describing starts.
 */
#include "vek/plugin/filex/ListingRoutes.hpp"

#include "framework/filesystem/ConfinedPath.hpp"
#include "framework/logging/Log.hpp"
#include "vek/VekException.hpp"
#include "vek/filex/FileExchangeUtils.hpp"
#include "vek/plugin/filex/HandlerFrame.hpp"
#include "vek/plugin/filex/Paging.hpp"
#include "vek/plugin/filex/TypeFolder.hpp"
#include "vek/plugin/filex/VekFileExchangeUtilities.hpp"
#include "vek/plugin/filex/data/VekFileExchangeSerializer.hpp"

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orv::vek::plugin::filex {

namespace {

namespace logging = framework::logging;
namespace fs = boost::filesystem;
using vek::filex::FileExchangeUtils;

// {root the entry's "rel_path" is taken against, the entry}.
using listing_entry_t = std::pair<fs::path, FileExchangeFileInfo>;


// Full paths as bytes, ascending or descending; no two entries share a path.
void sort_listing(std::vector<listing_entry_t>& entries, const std::optional<FileExchangePaging>& paging)
{
    const bool descending = paging && paging->sort == vek::filex::file_sort_t::desc;
    std::sort(entries.begin(), entries.end(), [descending](const listing_entry_t& a, const listing_entry_t& b) {
        // Bytes are compared, not letters of a language or numbers: B.txt comes before a.txt, and
        // 10.txt before 9.txt.
        return descending ? b.second.path.native() < a.second.path.native()
                          : a.second.path.native() < b.second.path.native();
    });
}

// A link whose target lies outside the root is not described: its status would be that of a file
// the page has no business with.
bool leads_out_of_root(const listing_entry_t& entry)
{
    struct stat status {};
    // lstat looks at the link itself, where stat would follow it. An entry that cannot be read or
    // is no link is not left out here.
    if (::lstat(entry.second.path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
        return false;
    }
    return !framework::filesystem::is_below(entry.first.string(), entry.second.path.string());
}

// The answer for the page: each entry described as the owner of its root.
web::json::value serialize_page(const std::vector<listing_entry_t>& page)
{
    std::optional<TypeFolder> owner;
    web::json::value files = web::json::value::array();
    std::size_t count = 0;
    for (const auto& entry : page) {
        // Entries may come from several roots, so the owner changes whenever the root differs from
        // that of the entry before; a run of entries of one root shares one TypeFolder.
        if (!owner || owner->root() != entry.first) {
            owner.reset();
            owner.emplace(entry.first, vek::filex::r);
        }
        if (leads_out_of_root(entry)) {
            FRAMEWORK_LOG(logging::channel_core, logging::debug, "Left out a link out of its root: " << entry.second.path);
            continue;
        }
        // count moves on only for described entries, so the array has no gaps. Of 10 entries with
        // one link left out, 9 stand at indexes 0 to 8 and "total" is 9.
        files[count++] = Serializer::serializeFile(entry.first, entry.second);
    }
    web::json::value result = web::json::value::object();
    // The number of files in this answer, not of all that were found: entries cut off by paging
    // are not in it.
    result["total"] = web::json::value::number(static_cast<std::uint64_t>(count));
    result["files"] = std::move(files);
    return result;
}

web::json::value cut_and_serialize(std::vector<listing_entry_t> entries, const std::optional<FileExchangePaging>& paging)
{
    // Sorting must come before the cut, or the pages would follow the order in which the entries
    // were gathered. Cutting before describing spares the work on entries of other pages; a page
    // that loses a link is not filled up.
    sort_listing(entries, paging);
    return serialize_page(paging ? apply_paging(entries, *paging) : std::move(entries));
}

// The work of file-info and file-count on the existing path the request names (root[/rel_path]/
// filename), done as the root's owner.
template <typename Work>
web::json::value on_named_path(const rest::HttpRequest& request, FileExchangeMapping& mapping, Work work)
{
    const FileInfoInput input = Serializer::parseFileInfoInput(request.jsonBody());
    const std::string app = FileExchangeUtilities::getAppId(request.headers());
    const FileExchangeEntity record = mapping.findEntityType(app, input.entity, input.type);
    // Stays alive while work runs, so that the callback also acts as the owner.
    const TypeFolder root(record.root, vek::filex::r);
    const fs::path path = root.resolve(input.rel_path, input.filename);
    root.requireExisting(path);
    return work(input, record.root, path);
}

}  // namespace

rest::HttpResponse handle_post_list_type_content(const config::VekConfig& config, const rest::HttpRequest& request,
                                                 FileExchangeMapping& mapping)
{
    return answer("Handled POST list type content", config, request, [&] {
        const ListTypeContentInput input = Serializer::parseListTypeContentInput(request.jsonBody());
        const std::string app = FileExchangeUtilities::getAppId(request.headers());
        const FileExchangeEntity record = mapping.findEntityType(app, input.entity, input.type);
        std::vector<listing_entry_t> entries;
        {
            // Its block ends before cut_and_serialize is called, because serialize_page takes on
            // the owner by itself.
            const TypeFolder root(record.root, vek::filex::w);
            const fs::path folder = input.rel_path ? root.resolve({input.rel_path->string()}) : record.root;
            boost::system::error_code error;
            const fs::file_status status = fs::status(folder, error);
            // False both for a missing folder and for a status that could not be read; if status()
            // left no error code, a missing folder is reported.
            if (!fs::exists(status)) {
                FileExchangeUtils::validateErrorCode(
                    error ? error : boost::system::errc::make_error_code(boost::system::errc::no_such_file_or_directory),
                    vek::filex::w);
            }
            if (!fs::is_directory(status)) {
                FRAMEWORK_LOG(logging::channel_core, logging::error,
                              "Folder " << folder << " does not exist or is not a directory");
                FRAMEWORK_THROW(VekIoContentException("Folder does not exist or is not a directory"));
            }
            // Entries are kept with the root of the type, not with the listed folder: for
            // /r/in/a.txt the relative path is taken from /r, so the subfolder is not lost.
            for (auto& file : FileExchangeUtilities::listFilesInDir(record.entity, record.type, folder)) {
                entries.emplace_back(record.root, std::move(file));
            }
        }
        return cut_and_serialize(std::move(entries), input.paging);
    });
}

rest::HttpResponse handle_post_list_content(const config::VekConfig& config, const rest::HttpRequest& request,
                                            FileExchangeMapping& mapping)
{
    return answer("Handled POST list content", config, request, [&] {
        const ListContentInput input = Serializer::parseListContentInput(request.jsonBody());
        const std::string app = FileExchangeUtilities::getAppId(request.headers());
        std::vector<listing_entry_t> entries;
        // Should two types lead to the same file, the first record that yields it keeps it. Paths
        // are normalised for this, so /r/./a.txt and /r/a.txt count as one.
        std::unordered_set<std::string> listed;
        for (const auto& record : mapping.findEntityTypes(app, input.entity)) {
            // Declared outside the try, so it is still empty when the listing raises, and the
            // other types are listed all the same.
            std::vector<FileExchangeFileInfo> files;
            try {
                const TypeFolder root(record.root, vek::filex::r);
                files = FileExchangeUtilities::listFilesInDir(record.entity, record.type, record.root);
            } catch (const std::exception& exception) {
                // A root that cannot be entered lists nothing, as one that cannot be read.
                FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, exception);
            }
            for (auto& file : files) {
                if (listed.insert(file.path.lexically_normal().string()).second) {
                    entries.emplace_back(record.root, std::move(file));
                }
            }
        }
        return cut_and_serialize(std::move(entries), input.paging);
    });
}

// A folder can be asked about as well as a file, since the path is only required to exist.
rest::HttpResponse handle_post_file_info(const config::VekConfig& config, const rest::HttpRequest& request,
                                         FileExchangeMapping& mapping)
{
    return answer("Handled POST file info", config, request, [&] {
        return on_named_path(request, mapping, [](const FileInfoInput& input, const fs::path& root, const fs::path& path) {
            return Serializer::serializeFile(root, FileExchangeFileInfo(input.entity, input.type, path));
        });
    });
}

// Counts one level: a folder with a.txt, .b and a subfolder of five files gives 3.
rest::HttpResponse handle_post_file_count(const config::VekConfig& config, const rest::HttpRequest& request,
                                          FileExchangeMapping& mapping)
{
    return answer("Handled POST file count", config, request, [&] {
        return on_named_path(request, mapping, [](const FileInfoInput&, const fs::path&, const fs::path& path) {
            // Every entry, "." and "~" names included; a file or an unreadable folder raises.
            const auto count = std::distance(fs::directory_iterator(path), fs::directory_iterator());
            return Serializer::serializeCount(static_cast<std::uint64_t>(count));
        });
    });
}

}  // namespace orv::vek::plugin::filex
