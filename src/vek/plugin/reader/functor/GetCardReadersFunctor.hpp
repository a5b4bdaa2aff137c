#pragma once

#include "vek/core/VekRegistry.hpp"
#include "vek/plugin/reader/SmartcardList.hpp"

#include <memory>

namespace web::http {
class http_request;
}
namespace orv::vek::rest {
class HttpResponse;
}

namespace orv::vek::reader {

class ReaderProbes;

// The handler of the card-readers routes: the list of readers (optionally filtered on
// card-inserted) at the bare address, one reader below it by its reader id. Readers and cards
// are looked up afresh for every request (ReaderProbes); it always answers the request itself,
// the records of the readers once their probes are in. Copies share the probes.
class GetCardReadersFunctor {
public:
    GetCardReadersFunctor(const VekRegistry& registry, SmartcardList list);

    void operator()(web::http::http_request request) const;

private:
    void answer(const web::http::http_request& request) const;

    VekRegistry registry_;
    std::shared_ptr<ReaderProbes> probes_;
};

}  // namespace orv::vek::reader
