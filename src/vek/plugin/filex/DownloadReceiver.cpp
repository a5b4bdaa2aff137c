/*
 * Takes in a page's multipart form and puts its file where the container says. receive() feeds the
 * body in chunks to a FormStream, which calls back beginPart, content and endPart; these tell
 * fields from the file and share part_, name_, input_ and target_. The file's bytes go to a
 * DownloadTarget if entity, type and filename came earlier, otherwise to a spool that is copied
 * once the form has ended. The commit comes last, so an exception before it leaves no file under
 * the target's name. A receiver serves one request, as its state is not reset.
 */
#include "vek/plugin/filex/DownloadReceiver.hpp"

#include "framework/BasicException.hpp"
#include "framework/filesystem/ConfinedPath.hpp"
#include "framework/filesystem/PendingFile.hpp"
#include "framework/logging/Log.hpp"
#include "vek/VekException.hpp"
#include "vek/filex/AppId.hpp"
#include "vek/filex/FileExchangeUtils.hpp"
#include "vek/plugin/filex/TypeFolder.hpp"
#include "vek/plugin/filex/data/FrontEndSerializer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <vector>

namespace orv::vek::filex {

namespace {

namespace logging = framework::logging;
namespace fs = boost::filesystem;

// Bytes taken from the request body at a time.
constexpr std::size_t read_chunk_bytes = 256 * 1024;
// Mode of a downloaded file, less the umask.
constexpr mode_t downloaded_file_mode = 0666;

constexpr std::array<const char*, 5> naming_fields = {"entity", "type", "filename", "rel_path",
                                                      "implicit_creation_type"};

[[noreturn]] void transfer_failed(const std::error_code& error)
{
    FRAMEWORK_LOG(logging::channel_core, logging::error, "Failed to write the downloaded file: " << error.message());
    FRAMEWORK_THROW(VekIoFileTransferException("Failed to write the downloaded file"));
}

}  // namespace

// Where the file goes, as the owner of the type's root: the container's "full" is checked again
// (its folder below the root, links resolved; a plain name, whose link, if any, is replaced).
class DownloadTarget {
public:
    // folder_ is built first, so the check of the path and the opening of the temporary file both
    // run as the owner of the root.
    explicit DownloadTarget(const ContainerLocation& location)
        : folder_(location.root, w), file_(checked(location), downloaded_file_mode)
    {
        if (file_.error()) {
            FRAMEWORK_LOG(logging::channel_core, logging::error,
                          "No access to write the downloaded file to \"" << location.full.string() << "\"");
            FRAMEWORK_THROW(VekIoNoWriteAccessException("No access to write the downloaded file"));
        }
    }

    void write(const std::uint8_t* data, std::size_t size)
    {
        if (!file_.write(data, size)) {
            transfer_failed(file_.error());
        }
    }
    void copyFrom(int fd)
    {
        if (!file_.copyFrom(fd)) {
            transfer_failed(file_.error());
        }
    }
    void commit()
    {
        if (!file_.commit(true)) {
            transfer_failed(file_.error());
        }
    }

private:
    static std::filesystem::path checked(const ContainerLocation& location)
    {
        // The folder and the name are checked apart: for /r/in/a.txt the folder /r/in must lie
        // below /r, and a.txt must be a plain name.
        const std::string name = location.full.filename().string();
        if (!framework::filesystem::is_plain_name(name) ||
            !framework::filesystem::is_below(location.root.string(), location.full.parent_path().string())) {
            FileExchangeUtils::throwNoAccess(w);
        }
        return location.full.string();
    }

    // Must stay declared before file_: members are destroyed in reverse order, so the temporary
    // file is dropped while the owner's rights still hold.
    plugin::filex::TypeFolder folder_;
    framework::filesystem::PendingFile file_;
};

DownloadReceiver::DownloadReceiver(const config::VekConfig& config, const web::http::http_request& request)
    : config_(config), request_(request)
{
}

// Defined here because DownloadTarget is incomplete in the header, and the unique_ptr needs the
// whole type to delete it.
DownloadReceiver::~DownloadReceiver()
{
    target_.reset();
    if (spool_ >= 0) {
        ::close(spool_);
    }
}

void DownloadReceiver::openTarget()
{
    get_app_id(request_.headers());
    location_ = ask_container(config_, request_.headers(), FrontEndSerializer::serializeDownloadInput(config_, input_),
                              "download-internal");
    target_ = std::make_unique<DownloadTarget>(*location_);
}

bool DownloadReceiver::beginPart(const FormPart& headers)
{
    const auto name = headers.find("name");
    name_ = name == headers.end() ? std::string() : std::string(name->second.begin(), name->second.end());
    if (name_ != "file") {
        // The first value of a repeated field wins; later ones are skipped, even when they name
        // the target and follow the file.
        part_ = input_.has(name_) ? part_t::ignored : part_t::field;
        field_ = headers;
        value_.clear();
        return true;
    }
    if (fileSeen_) {
        part_ = part_t::ignored;
        return true;
    }
    fileSeen_ = true;
    part_ = part_t::file;
    // rel_path and implicit_creation_type are not waited for; if one first arrives after the
    // target is open, endPart refuses the form.
    if (input_.has("entity") && input_.has("type") && input_.has("filename")) {
        openTarget();
        return true;
    }
    // The target is not named yet: the bytes wait in a file of no name, gone when it is closed.
    spool_ = ::open(std::filesystem::temp_directory_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (spool_ < 0) {
        transfer_failed(std::error_code(errno, std::generic_category()));
    }
    return true;
}

bool DownloadReceiver::content(const std::uint8_t* data, std::size_t size)
{
    if (part_ == part_t::field) {
        // The sum is tested before the append: with 65,000 bytes held, 536 more reach the limit of
        // 65,536 and pass, 537 raise.
        if (value_.size() + size > max_download_field_bytes) {
            FRAMEWORK_THROW(framework::InvalidArgumentException("A form field is too long"));
        }
        value_.append(reinterpret_cast<const char*>(data), size);
    } else if (part_ == part_t::file && target_) {
        target_->write(data, size);
    } else if (part_ == part_t::file) {
        for (std::size_t written = 0; written < size;) {
            // write() may take fewer bytes than asked, so the rest is offered again; an
            // interrupted call counts as 0 bytes and is repeated.
            const ssize_t n = ::write(spool_, data + written, size - written);
            if (n < 0 && errno != EINTR) {
                transfer_failed(std::error_code(errno, std::generic_category()));
            }
            written += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }
    return true;
}

bool DownloadReceiver::endPart()
{
    if (part_ == part_t::field) {
        const bool naming = std::any_of(naming_fields.begin(), naming_fields.end(),
                                        [this](const char* field) { return name_ == field; });
        // The container has already been asked with the fields known then, so a late rel_path
        // would have no effect. While the file is still in the spool the same field is accepted.
        if (naming && target_) {
            FRAMEWORK_THROW(framework::InvalidArgumentException("A field naming the target follows the file"));
        }
        field_["value"] = std::vector<std::uint8_t>(value_.begin(), value_.end());
        input_.add(name_, std::move(field_));
    }
    part_ = part_t::ignored;
    return true;
}

void DownloadReceiver::receive()
{
    FormStream form(utility::conversions::to_utf8string(request_.headers().content_type()), *this);
    auto body = request_.body().streambuf();
    std::vector<std::uint8_t> chunk(read_chunk_bytes);
    for (;;) {
        const std::size_t got = body.getn(chunk.data(), chunk.size()).get();
        if (got == 0) {
            break;
        }
        if (!form.feed(chunk.data(), got)) {
            break;
        }
    }
    // A body cut short raised above (or ends its stream with the failure).
    request_.content_ready().get();
    // Tested before the target is committed: the body can end in the middle of the form, and such
    // a file must not take its name.
    if (!form.complete()) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("The form is not whole"));
    }
    input_.entity();
    input_.type();
    input_.filename();
    if (!fileSeen_) {
        DownloadInput::missing("file");
    }
    if (!target_) {
        openTarget();
        // Writing left the offset at the end of the spool, so without this step the copy would
        // find nothing to read.
        if (::lseek(spool_, 0, SEEK_SET) != 0) {
            transfer_failed(std::error_code(errno, std::generic_category()));
        }
        target_->copyFrom(spool_);
    }
    target_->commit();
}

}  // namespace orv::vek::filex
