/*
 * Parses the page's request, has the dialog handed in by the caller show it, and answers with the
 * user's choice as a boolean.
 */
#include "vek/plugin/filex/ModalRoute.hpp"

#include "vek/plugin/filex/HandlerFrame.hpp"
#include "vek/plugin/filex/data/VekFileExchangeSerializer.hpp"

namespace orv::vek::plugin::filex {

rest::HttpResponse handle_post_show_modal(const config::VekConfig& config, const rest::HttpRequest& request,
                                          const message_dialog_t& messageDialog)
{
    return answer("Handled POST show modal", config, request, [&] {
        const ShowModalInput input = Serializer::parseShowModalInput(config, request.jsonBody());
        // The request stays open until the dialog returns; the page's timeout is passed on
        // unchanged.
        return Serializer::serializeBoolean(messageDialog(config, Serializer::serializeModalDialog(input), input.timeout));
    });
}

}  // namespace orv::vek::plugin::filex
