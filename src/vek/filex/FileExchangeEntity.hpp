#pragma once

#include "vek/filex/VekFileExchangeConstants.hpp"

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace orv::vek::filex {

// One mapped type of an entity: the user's folder that holds its files. Texts are UTF-8; the
// root's bytes are the folder's name as the file system has it.
struct FileExchangeEntity {
    std::string entity;
    std::string type;
    boost::filesystem::path root;
    type_status_t status = type_status_t::mapped;
};

// The mapping of one web application (the host of its pages' origin).
struct FileExchangeMap {
    std::string app_id;
    std::vector<FileExchangeEntity> entities;
};

}  // namespace orv::vek::filex
