#pragma once

#include "vek/filex/FormParts.hpp"

#include <string>
#include <vector>

namespace orv::vek::filex {

// The fields of a page's download form other than the file itself (which is streamed to its
// place, never kept here). A missing required field is logged ('JSON field "<name>" not found in
// input data') and raises framework::InvalidArgumentException "A required parameter is missing.".
class DownloadInput {
public:
    DownloadInput() = default;
    explicit DownloadInput(FormParts fields) : fields_(std::move(fields)) {}

    std::string entity() const;
    std::string type() const;
    std::string filename() const;
    // The value split at every ",", pieces as sent (empty ones included); none without the field.
    std::vector<std::string> rel_path() const;
    // True exactly for "true" in any letter case.
    bool implicit_creation_type() const;
    bool notify_on_completion() const;

    bool has(const std::string& name) const { return fields_.count(name) != 0; }
    // A field seen first keeps its value; a later one of the same name is dropped.
    void add(const std::string& name, FormPart part) { fields_.emplace(name, std::move(part)); }

    // The log line and exception of a missing field.
    [[noreturn]] static void missing(const std::string& name);

private:
    std::string text(const std::string& name) const;
    bool flag(const std::string& name) const;

    FormParts fields_;
};

}  // namespace orv::vek::filex
