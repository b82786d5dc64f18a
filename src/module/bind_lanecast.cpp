// The map-matching methods of GraphLanecast.
#include "module/bindings.hpp"

namespace routelace::bind {

void register_lanecast_methods(LanecastClass& cls) { (void)cls; }

}  // namespace routelace::bind
