#pragma once

#include <string>
#include <vector>

namespace orv::test {

constexpr char download_boundary[] = "----OrvFormBoundary9";
inline const std::string download_form_type = std::string("multipart/form-data; boundary=") + download_boundary;

struct FormField {
    std::string name;
    std::string value;
};

// A browser-made download form of the fields in order; the one named "file" carries a file name.
inline std::string download_form(const std::vector<FormField>& fields)
{
    std::string body;
    for (const auto& field : fields) {
        body += std::string("--") + download_boundary + "\r\nContent-Disposition: form-data; name=\"" + field.name + "\"";
        body += field.name == "file" ? "; filename=\"upload.bin\"\r\nContent-Type: application/octet-stream\r\n" : "\r\n";
        body += "\r\n" + field.value + "\r\n";
    }
    return body + "--" + download_boundary + "--\r\n";
}

}  // namespace orv::test
