/*
 * Compares the JSON that the serializer makes of readers and cards with exact text. One test fixes
 * the fields and the absence of "card" for an empty reader, the other the way descriptions are
 * escaped.
 */
#include "vek/plugin/reader/data/Serializer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using orv::vek::reader::CardInfo;
using orv::vek::reader::ReaderInfo;
using orv::vek::reader::Serializer;

TEST(ReaderSerializer, WritesTheCardOnlyWhenOneWasRead)
{
    const ReaderInfo empty{true, "00000000a1b2c3d4", "Virtual PCD 00 00", std::nullopt};
    const ReaderInfo holding{false, "00000000a1b2c3d5", "Virtual PCD 00 01",
                             CardInfo{"3B9813400AA503010101AD1311", {"Belgium eID", "Second"}}};
    const std::string text = Serializer::serialize(std::vector<ReaderInfo>{empty, holding}).serialize();
    // The comparison covers the field order too: names come out sorted, so "card" precedes "id"
    // whatever order they were set in.
    EXPECT_EQ(text,
              "[{\"id\":\"00000000a1b2c3d4\",\"name\":\"Virtual PCD 00 00\",\"pinpad\":true},"
              "{\"card\":{\"atr\":\"3B9813400AA503010101AD1311\",\"description\":[\"Belgium eID\",\"Second\"]},"
              "\"id\":\"00000000a1b2c3d5\",\"name\":\"Virtual PCD 00 01\",\"pinpad\":false}]");
}

TEST(ReaderSerializer, PagesGetDescriptionTextNotEscapes)
{
    const CardInfo card{"3B00", {"Carte \"Café\" C:\\x"}};
    // JSON escapes the quote and the backslash once; the non-ASCII letters stay UTF-8.
    EXPECT_EQ(Serializer::serialize(card).at("description").serialize(), "[\"Carte \\\"Café\\\" C:\\\\x\"]");
    // Parsing the written text must give back the original description, which a doubly escaped
    // backslash or quote would not.
    EXPECT_EQ(web::json::value::parse(Serializer::serialize(card).serialize()).at("description").at(0).as_string(),
              "Carte \"Café\" C:\\x");
}

}  // namespace
