/*
 * Pins both the number and the word of each dialog enumerator, and checks that conversion works in
 * both directions. Each word test hands a table of number and word pairs to expectWords, which
 * casts the number to the enumeration, so a reordered enumerator fails even if its word is still
 * right. A lookup that finds nothing is expected to give nullopt, while a value past the last
 * position gives an empty word.
 */
#include "framework/gui/GuiTypes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace gui = framework::gui;

template <class E>
struct WordCase {
    // Plain int, so that a table states the number itself and not an enumerator name.
    int value;
    const char* word;
};

// Values and words as dialog requests name them; each word also found in upper case.
template <class E, class Find>
void expectWords(std::initializer_list<WordCase<E>> cases, Find find)
{
    for (const auto& c : cases) {
        const E value = static_cast<E>(c.value);
        EXPECT_EQ(gui::to_word(value), c.word);
        EXPECT_EQ(find(c.word), value) << c.word;
        std::string upper = c.word;
        for (char& ch : upper) {
            // std::toupper is undefined for a negative char, hence the step through unsigned char.
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        EXPECT_EQ(find(upper), value) << upper;
    }
    EXPECT_EQ(find("none of these"), std::nullopt);
    EXPECT_EQ(find(""), std::nullopt);
}

TEST(GuiTypes, ButtonWords)
{
    expectWords<gui::buttons_t>({{0, "ok"}, {1, "ok_cancel"}, {2, "yes_no"}, {3, "yes_no_cancel"}},
                                gui::buttons_from_word);
    // The underscore is part of the word: a space in its place finds nothing.
    EXPECT_EQ(gui::buttons_from_word("ok cancel"), std::nullopt);
}

TEST(GuiTypes, AlertLevelWords)
{
    expectWords<gui::alert_level_t>({{0, "information"}, {1, "warning"}, {2, "error"}, {3, "question"}},
                                    gui::alert_level_from_word);
}

TEST(GuiTypes, AlertPositionWords)
{
    expectWords<gui::alert_position_t>({{0, "standard"},
                                        {1, "center"},
                                        {2, "bottom"},
                                        {3, "top"},
                                        {4, "right"},
                                        {5, "left"},
                                        {6, "bottom_right"},
                                        {7, "bottom_left"},
                                        {8, "top_left"},
                                        {9, "top_right"}},
                                       gui::alert_position_from_word);
    EXPECT_EQ(gui::to_word(static_cast<gui::alert_position_t>(10)), "");
}

TEST(GuiTypes, EachEnumerationIsOneByte)
{
    static_assert(sizeof(gui::buttons_t) == 1 && sizeof(gui::alert_level_t) == 1 &&
                  sizeof(gui::alert_position_t) == 1);
}

}  // namespace
