#pragma once

#include "vek/container/readerapi/SessionManager.hpp"
#include "vek/reader/VekDynamicReaderListener.hpp"

namespace orv::vek::container::readerapi {

// The reader-API container's plug-in object: sessions on any reader and raw exchanges on
// them, under the addresses "<reader id>/<operation>". Handles requests on several threads at
// once. The listener goes before the session manager its routes refer to.
class ReaderApiContainer {
public:
    explicit ReaderApiContainer(const config::VekConfig& config);

    const char* id() const { return "readerapi"; }
    const char* name() const { return "ReaderApi"; }
    const char* version() const { return "2.1.0"; }

    rest::HttpResponse handle_http_request(const rest::HttpRequest& request) const;

private:
    SessionManager sessions_;
    reader::DynamicReaderListener listener_;
};

}  // namespace orv::vek::container::readerapi
