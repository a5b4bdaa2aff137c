#include "vek/utils/DialogArgument.hpp"

#include "framework/BasicException.hpp"
#include "framework/memory/ByteBuffer.hpp"

namespace orv::vek::utils {

std::string to_dialog_argument(const web::json::value& request)
{
    const std::string text = request.serialize();
    // Two hex digits per byte and the NUL must fit.
    if (text.size() * 2 + 1 > max_argument_bytes) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("The dialog request is too long."));
    }
    return framework::memory::ByteBuffer(text.begin(), text.end()).toHexString();
}

}  // namespace orv::vek::utils
