// What the help texts share: the compile-time join of text blocks, and the
// blocks several query methods repeat. pybind11 puts the rendered signature
// line above each text, so a text starts with its summary line and never
// repeats the signature; sections follow the numpy style (Parameters,
// Returns, Raises, Notes).
#pragma once

#include <array>
#include <cstddef>

namespace routelace::doc {

// The help texts that need shared blocks are joined at compile time.
template <std::size_t... N>
constexpr auto join(const char (&... parts)[N]) {
  std::array<char, (N + ...) - sizeof...(N) + 1> text{};
  std::size_t at = 0;
  auto append = [&](const char* part, std::size_t size) {
    for (std::size_t i = 0; i + 1 < size; ++i) text[at++] = part[i];
  };
  (append(parts, N), ...);
  return text;
}

// Text blocks shared by several query methods.
inline constexpr char kSearchArgs[] =
    R"doc(method : str, default "Dijkstra"
    Search method. Only "Dijkstra" searches (compared exactly); any other
    value is not an error and gives an empty result.
target : int, default -1
    Node ID at which the search stops when it is settled; -1 for none.
    Nodes still queued at that moment are reported with their best cost so
    far, not a final one.
cut_off : float, default inf
    Largest cost reported and expanded; a cost equal to it is reported.
weight_name : str, default ""
    Link attribute to minimise (str or bytes, compared exactly). A name that
    is not a weight of the graph, the default empty one included, gives unit
    weights: costs count links.)doc";

inline constexpr char kQueryRaises[] =
    R"doc(Raises
------
RuntimeError
    "Unable to cast Python instance of type ..." when an argument does not
    convert; the first refused argument in parameter order decides, and
    nothing is searched.
ValueError
    When the search meets a link of negative weight.)doc";

inline constexpr char kNumThread[] =
    R"doc(num_thread : int, default 1
    Number of native worker threads, at most the number of hardware
    threads; 0 counts as 1 and a negative value uses every hardware thread.
    The result does not depend on it.)doc";

inline constexpr char kIdKeyedWeight[] =
    R"doc(weight_name : str, default ""
    Link attribute to minimise. This search reads the node-ID-keyed weight
    views: for a name that is not a weight of the graph, links carrying an
    attribute of that name use its value and all others cost 1.0. Routes
    may pass through centroids.)doc";

inline constexpr char kNotInGraph[] =
    R"doc(RuntimeError
    "source node not in graph" or "target node not in graph" (source tested
    first) for a node that is not a key of the graph's ordinary links: never
    linked, a centroid converted while it had outgoing links, or a node whose
    outgoing links were all removed.)doc";

}  // namespace routelace::doc
