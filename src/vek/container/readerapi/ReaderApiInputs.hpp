#pragma once

#include "framework/memory/ByteBuffer.hpp"
#include "readerapi/core/ccid/Feature.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orv::vek::container::readerapi {

// Most items one "commands" or "apdus" body may list; more answer 801 before anything is sent.
constexpr std::size_t max_list_items = 1024;

struct OpenSessionInput {
    std::int64_t timeout = 0;  // idle seconds; 0 never expires
};

struct CommandInput {
    framework::memory::ByteBuffer tx;
};

using BulkCommandInput = std::vector<framework::memory::ByteBuffer>;

struct ApduInput {
    std::uint8_t cla = 0;
    std::uint8_t ins = 0;
    std::uint8_t p1 = 0;
    std::uint8_t p2 = 0;
    std::optional<framework::memory::ByteBuffer> data;
    std::optional<std::uint8_t> le;
};

using BulkApduInput = std::vector<ApduInput>;

struct CcidInput {
    ::readerapi::ccid::feature_t feature = ::readerapi::ccid::VERIFY_PIN_DIRECT;
    framework::memory::ByteBuffer apdu;
};

// One exchange: the bytes sent and the whole answer (data, then SW1 SW2), chains joined.
struct CommandResult {
    framework::memory::ByteBuffer tx;
    framework::memory::ByteBuffer response;
};

}  // namespace orv::vek::container::readerapi
