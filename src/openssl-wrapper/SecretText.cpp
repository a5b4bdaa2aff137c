#include "openssl-wrapper/SecretText.hpp"

#include <openssl/crypto.h>

#include <utility>

namespace openssl {
namespace {

void cleanse(std::string& text) noexcept
{
    OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
}

}  // namespace

// A short text lives inside the string object, and moving it copies the bytes: the source is
// cleansed after every move.
SecretText::SecretText(std::string&& text) noexcept : text_(std::move(text))
{
    cleanse(text);
}

SecretText::SecretText(const std::string& text) : text_(text) {}

SecretText::SecretText(const char* text) : text_(text) {}

SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_))
{
    other.clear();
}

SecretText& SecretText::operator=(const SecretText& other)
{
    if (this != &other) {
        std::string copy = other.text_;
        clear();
        text_ = std::move(copy);
    }
    return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept
{
    if (this != &other) {
        clear();
        text_ = std::move(other.text_);
        other.clear();
    }
    return *this;
}

SecretText::~SecretText()
{
    clear();
}

void SecretText::clear() noexcept
{
    cleanse(text_);
}

}  // namespace openssl
