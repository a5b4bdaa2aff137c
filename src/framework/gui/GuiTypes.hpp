#pragma once

// The message box's enumerations with the words that dialog requests use for them. Header only,
// so that request records can hold these values without linking the dialog library (and GTK).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace framework::gui {

// Buttons of the message box; a value above 3 shows OK only.
enum class buttons_t : std::uint8_t { ok = 0, ok_cancel = 1, yes_no = 2, yes_no_cancel = 3 };

// Icon of the message box; a value above 3 shows the information icon.
enum class alert_level_t : std::uint8_t { information = 0, warning = 1, error = 2, question = 3 };

// Placement of the message box on the primary screen; a value above 9 is rejected.
enum class alert_position_t : std::uint8_t {
    standard = 0,
    center = 1,
    bottom = 2,
    top = 3,
    right = 4,
    left = 5,
    bottom_right = 6,
    bottom_left = 7,
    top_left = 8,
    top_right = 9,
};

template <class E>
struct enum_word {
    E value;
    std::string_view word;
};

inline constexpr std::array<enum_word<buttons_t>, 4> buttons_words{{
    {buttons_t::ok, "ok"},
    {buttons_t::ok_cancel, "ok_cancel"},
    {buttons_t::yes_no, "yes_no"},
    {buttons_t::yes_no_cancel, "yes_no_cancel"},
}};

inline constexpr std::array<enum_word<alert_level_t>, 4> alert_level_words{{
    {alert_level_t::information, "information"},
    {alert_level_t::warning, "warning"},
    {alert_level_t::error, "error"},
    {alert_level_t::question, "question"},
}};

inline constexpr std::array<enum_word<alert_position_t>, 10> alert_position_words{{
    {alert_position_t::standard, "standard"},
    {alert_position_t::center, "center"},
    {alert_position_t::bottom, "bottom"},
    {alert_position_t::top, "top"},
    {alert_position_t::right, "right"},
    {alert_position_t::left, "left"},
    {alert_position_t::bottom_right, "bottom_right"},
    {alert_position_t::bottom_left, "bottom_left"},
    {alert_position_t::top_left, "top_left"},
    {alert_position_t::top_right, "top_right"},
}};

namespace detail {

constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

template <class E, std::size_t N>
constexpr std::optional<E> find_word(const std::array<enum_word<E>, N>& words, std::string_view word)
{
    for (const auto& entry : words) {
        if (equal_ignoring_ascii_case(entry.word, word)) {
            return entry.value;
        }
    }
    return std::nullopt;
}

template <class E, std::size_t N>
constexpr std::string_view word_in(const std::array<enum_word<E>, N>& words, E value)
{
    for (const auto& entry : words) {
        if (entry.value == value) {
            return entry.word;
        }
    }
    return {};
}

}  // namespace detail

// The member named by a word, compared without regard to ASCII case; nullopt for any other word.
constexpr std::optional<buttons_t> buttons_from_word(std::string_view word)
{
    return detail::find_word(buttons_words, word);
}
constexpr std::optional<alert_level_t> alert_level_from_word(std::string_view word)
{
    return detail::find_word(alert_level_words, word);
}
constexpr std::optional<alert_position_t> alert_position_from_word(std::string_view word)
{
    return detail::find_word(alert_position_words, word);
}

// The word of a member; empty for a value outside the table.
constexpr std::string_view to_word(buttons_t value) { return detail::word_in(buttons_words, value); }
constexpr std::string_view to_word(alert_level_t value) { return detail::word_in(alert_level_words, value); }
constexpr std::string_view to_word(alert_position_t value) { return detail::word_in(alert_position_words, value); }

}  // namespace framework::gui
