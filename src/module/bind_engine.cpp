// Shortest-path queries of GraphAlgorithmInterface.
#include "module/bindings.hpp"

namespace routelace::bind {

void register_engine_queries(InterfaceClass& cls) { (void)cls; }

}  // namespace routelace::bind
