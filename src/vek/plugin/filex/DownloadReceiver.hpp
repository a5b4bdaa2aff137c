#pragma once

#include "vek/filex/FormStream.hpp"
#include "vek/plugin/filex/ContainerForward.hpp"
#include "vek/plugin/filex/data/VekFileExchangeDownloadInput.hpp"

#include <cpprest/http_msg.h>

#include <memory>
#include <optional>
#include <string>

namespace orv::vek::config {
class VekConfig;
}

namespace orv::vek::filex {

class DownloadTarget;

// One page's download form, read as it arrives: the small fields are kept (each at most
// max_download_field_bytes), the "file" field goes straight into a hidden temporary file beside
// its target when the fields naming the target came first, else into an unnamed spool file
// until they have come. The file takes the target's name only once the form is whole; any failure
// leaves nothing behind.
class DownloadReceiver : private FormStreamSink {
public:
    static constexpr std::size_t max_download_field_bytes = 64 * 1024;

    DownloadReceiver(const config::VekConfig& config, const web::http::http_request& request);
    ~DownloadReceiver() override;

    // Reads the body to its end and puts the file at its place; raises on any failure (the
    // container's refusal as ContainerRefusal).
    void receive();

    // The fields read so far (all of them once receive() returned).
    const DownloadInput& input() const { return input_; }
    const ContainerLocation& location() const { return *location_; }

private:
    bool beginPart(const FormPart& headers) override;
    bool content(const std::uint8_t* data, std::size_t size) override;
    bool endPart() override;

    void openTarget();

    const config::VekConfig& config_;
    const web::http::http_request& request_;
    DownloadInput input_;
    std::optional<ContainerLocation> location_;
    std::unique_ptr<DownloadTarget> target_;
    int spool_ = -1;

    enum class part_t { field, file, ignored } part_ = part_t::ignored;
    bool fileSeen_ = false;
    std::string name_;
    FormPart field_;
    std::string value_;
};

}  // namespace orv::vek::filex
