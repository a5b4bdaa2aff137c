#pragma once

#include "vek/core/VekRegistry.hpp"
#include "vek/plugin/reader/SmartcardList.hpp"

namespace web::http {
class http_request;
}
namespace orv::vek::rest {
class HttpResponse;
}

namespace orv::vek::reader {

// The handler of the card-readers routes: the list of readers (optionally filtered on
// card-inserted) at the bare address, one reader below it by its reader id. Readers and cards
// are looked up afresh for every request; it always answers the request itself.
class GetCardReadersFunctor {
public:
    GetCardReadersFunctor(const VekRegistry& registry, SmartcardList list);

    void operator()(web::http::http_request request) const;

private:
    rest::HttpResponse answer(const web::http::http_request& request) const;

    VekRegistry registry_;
    SmartcardList list_;
};

}  // namespace orv::vek::reader
