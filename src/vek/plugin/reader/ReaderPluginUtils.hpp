#pragma once

#include "readerapi/core/CardReader.hpp"
#include "vek/plugin/reader/SmartcardList.hpp"
#include "vek/plugin/reader/data/ReaderInfo.hpp"

#include <optional>
#include <string>

namespace orv::vek::reader {

// The record of one reader: its card (ATR and descriptions) when one is present, and whether
// the reader has a PIN pad. Never waits for a card, nor connects to a card that another
// connection uses. Raises the reader library's exceptions when the reader cannot be reached at
// all (gone, or busy with another channel).
ReaderInfo make_reader_info(const std::string& name, const SmartcardList& list);
// The same over a reader object of that name.
ReaderInfo make_reader_info(const readerapi::CardReader& reader, const std::string& name, const SmartcardList& list);

// The same, with every failure logged and answered as no record.
std::optional<ReaderInfo> make_reader_info_optional(const std::string& name, const SmartcardList& list);
// The same over a reader object of that name, or a new one when there is none.
std::optional<ReaderInfo> make_reader_info_optional(const readerapi::CardReader* reader, const std::string& name,
                                                    const SmartcardList& list);

}  // namespace orv::vek::reader
