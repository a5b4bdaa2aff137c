/*
 * Lets a plain reader class serve as an ICardReaderImpl by handing each virtual call to the
 * wrapped object's operation of the same name. The channels it creates already come as interface
 * pointers, so they pass through with their ownership and need no second wrapping here.
 */
#pragma once

#include "readerapi/core/detail/ICardReaderImpl.hpp"

#include <utility>

namespace readerapi::detail {

// ICardReaderImpl over an owned plain class with operations of the same names.
template <class T>
class CardReaderAdapter final : public ICardReaderImpl {
public:
    template <class... Args>
    explicit CardReaderAdapter(Args&&... args) : object_(std::forward<Args>(args)...)
    {
    }

    bool isCardPresent() override { return object_.isCardPresent(); }
    ReaderState getState() override { return object_.getState(); }
    std::string getName() override { return object_.getName(); }
    std::unique_ptr<ICardChannel> createCardChannel() override { return object_.createCardChannel(); }
    std::unique_ptr<ICardReaderChannel> createCardReaderChannel() override
    {
        return object_.createCardReaderChannel();
    }

private:
    T object_;
};

}  // namespace readerapi::detail
