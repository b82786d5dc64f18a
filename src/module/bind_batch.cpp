// Batch queries, cost matrix and path dictionaries of GraphAlgorithmInterface.
#include "module/bindings.hpp"

namespace routelace::bind {

void register_batch_queries(InterfaceClass& cls) { (void)cls; }

}  // namespace routelace::bind
