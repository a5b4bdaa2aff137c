#pragma once

#include <string>

namespace openssl {

// Text that holds a secret, such as a private key in PEM form. Its buffer is cleansed before it
// is let go: on destruction, on assignment over it and in the source of a move, so no copy of
// the secret stays behind in freed memory. Copies are secrets of their own.
class SecretText {
public:
    SecretText() = default;
    // Takes over the text; the argument's own buffer is cleansed.
    SecretText(std::string&& text) noexcept;
    SecretText(const std::string& text);
    SecretText(const char* text);
    SecretText(const SecretText& other) = default;
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(const SecretText& other);
    SecretText& operator=(SecretText&& other) noexcept;
    ~SecretText();

    // Cleanses the whole buffer, up to its capacity, and leaves the text empty.
    void clear() noexcept;

    const std::string& str() const noexcept { return text_; }
    bool empty() const noexcept { return text_.empty(); }

private:
    std::string text_;
};

}  // namespace openssl
