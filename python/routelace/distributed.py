"""Network queries spread over a Dask distributed cluster.

:func:`skim` sends the network to every worker once (``Client.scatter`` with
``broadcast=True``), splits the origins into chunks, runs the network's own
``skim`` on each chunk on some worker, and writes the chunks' rows into one
:class:`routelace.Skim` in the caller's order. The result is the table one
``network.skim`` call gives, because every chunk is that same call on fewer
origins.

The workers need routelace installed, nothing else: each task is a function
of this module, called by name. dask.distributed is imported only when a
function here runs (the ``dask`` extra installs it).

:func:`match_many` sends a prepared :class:`routelace.matching.Matcher` to
every worker once the same way (the matcher pickles with its hierarchy, so
no worker prepares it again), splits the traces into batches, matches each
batch on some worker with the matcher's own ``match_many``, and builds the
results on the client in the traces' order.
"""

from __future__ import annotations

import math
import threading
from collections import OrderedDict
from collections.abc import Callable, Iterable
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

import numpy as np
import numpy.typing as npt

from routelace._queries import id_list
from routelace._hierarchy import HierarchyEngine
from routelace._results import Skim
from routelace.matching import Matcher, MatchResult, TraceLike, _columns, _index_of
from routelace.network import Network

if TYPE_CHECKING:
    from dask.distributed import Client

__all__ = ["match_many", "skim"]

#: Chunks per worker thread by default: enough to even out chunks that take
#: longer than others, few enough that a task's round trip stays small.
CHUNKS_PER_THREAD = 4

#: progress(origins done, origins in all), called on the client.
ProgressCallback = Callable[[int, int], None]


def skim(
    client: Client,
    network: Network | HierarchyEngine,
    origins: Iterable[Any],
    destinations: Iterable[Any],
    weight: str | None = None,
    *,
    also: Iterable[str] = (),
    chunk_size: int | None = None,
    num_thread: int = 1,
    progress: bool | ProgressCallback = False,
) -> Skim:
    """The skim from every origin to every destination, computed on the cluster.

    ``client`` is a ``dask.distributed.Client``; ``network`` a
    :class:`routelace.Network` or its hierarchy engine (then the network is
    sent, and each worker contracts it for the engine's weight once, and
    keeps the two it contracted last for later calls).
    ``origins``, ``destinations``, ``weight`` and ``also`` mean what they
    mean for ``network.skim``, and so does ``num_thread``: the threads each
    chunk uses on its worker. ``chunk_size`` is the number of origins per task
    (default: about four chunks per worker thread of the cluster).
    ``progress`` is False, True (distributed's progress bar, shown while the
    chunks run) or a callable receiving (origins done, origins in all) on
    the client each time a chunk arrives.

    Returns the :class:`routelace.Skim` that
    ``network.skim(origins, destinations, weight, also=also)`` returns.
    The arguments are checked on the client first, so an unknown node or
    weight raises the network's KeyError before any task starts. A chunk
    that fails on a worker re-raises its error here, with a note naming the
    chunk's origins; the other chunks are cancelled. Raises ValueError for a
    ``chunk_size`` below 1.
    """
    # distributed has no type annotations; its calls are made through Any.
    remote: Any = client
    base = network if isinstance(network, Network) else network.network
    wanted = base.node_ids[base._node_index(id_list(origins))]
    sums_of = (also,) if isinstance(also, str) else tuple(also)
    # An empty skim checks destinations, weight and sums by the network's
    # own rules, and gives the result's labels.
    template = network.skim(wanted[:0], destinations, weight, also=sums_of)
    size = _chunk_size(remote, len(wanted), chunk_size)
    result = Skim(
        wanted, template.destinations, template.weight,
        np.full((len(wanted), len(template.destinations)), np.inf),
        {name: np.full((len(wanted), len(template.destinations)), np.inf) for name in template.sums},
    )  # fmt: skip
    if not result.cost.size:
        return result
    # A hierarchy engine is not sent: the network is, and each worker
    # contracts it once and keeps it under the network's content token, so
    # that later calls with the same network reuse it (see _engine_on_worker).
    contracted, token = None, ""
    if not isinstance(network, Network):
        from dask.base import tokenize

        contracted, token = network.weight, tokenize(base)
    # hash=False: a random key, so that the network is not pickled once more
    # only to name it.
    shared = remote.scatter(base, broadcast=True, hash=False)
    task = _ChunkTask(token, contracted, template.destinations, template.weight, sums_of, num_thread)
    chunks: dict[str, tuple[int, int]] = {}
    futures: list[Any] = []
    try:
        for first in range(0, len(wanted), size):
            stop = min(first + size, len(wanted))
            futures.append(remote.submit(task, shared, wanted[first:stop], pure=False))
            chunks[futures[-1].key] = (first, stop)
        _collect(futures, chunks, result, progress)
    finally:
        # Frees the workers: the chunks left after a failure or an
        # interrupt, and the network's copies in any case.
        remote.cancel([*futures, shared])
    return result


def _collect(futures: list[Any], chunks: dict[str, tuple[int, int]], result: Skim, progress: bool | ProgressCallback) -> None:
    """Write each chunk's rows into ``result`` as the chunks arrive."""
    import dask.distributed

    cluster: Any = dask.distributed
    if progress is True:
        cluster.progress(futures)
    done = 0
    for future in cluster.as_completed(futures):
        first, stop = chunks[future.key]
        try:
            part = future.result()
        except Exception as error:
            error.add_note(f"while skimming origins[{first}:{stop}] on a worker")
            raise
        result.cost[first:stop] = part.cost
        for name, values in result.sums.items():
            values[first:stop] = part.sums[name]
        done += stop - first
        if callable(progress):
            progress(done, len(result.origins))


def _chunk_size(client: Any, origin_count: int, chunk_size: int | None) -> int:
    if chunk_size is not None:
        if isinstance(chunk_size, bool) or not isinstance(chunk_size, int) or chunk_size < 1:
            raise ValueError(f"chunk_size must be an integer of at least 1, not {chunk_size!r}")
        return chunk_size
    threads = sum(client.nthreads().values()) or 1
    return max(1, math.ceil(origin_count / (CHUNKS_PER_THREAD * threads)))


# --- on the workers ------------------------------------------------------------------

#: Hierarchy engines a worker has contracted, by (network token, weight);
#: the oldest go first, so a long-lived worker keeps a bounded number.
_engines: OrderedDict[tuple[str, str], HierarchyEngine] = OrderedDict()
_engines_lock = threading.Lock()
KEPT_ENGINES = 2


@dataclass(frozen=True)
class _ChunkTask:
    """One chunk's skim, run on a worker: everything but the network and the
    chunk's origins, which the task receives as its arguments."""

    network_token: str
    contracted: str | None
    destinations: npt.NDArray[Any]
    weight: str
    also: tuple[str, ...]
    num_thread: int

    def __call__(self, network: Network, origins: npt.NDArray[Any]) -> Skim:
        source: Network | HierarchyEngine = network
        if self.contracted is not None:
            source = _engine_on_worker(network, self.network_token, self.contracted, self.num_thread)
        return source.skim(origins, self.destinations, self.weight, also=self.also, num_thread=self.num_thread)


def _engine_on_worker(network: Network, network_token: str, weight: str, num_thread: int) -> HierarchyEngine:
    # One lock for all: a second chunk waits for the first one's contraction
    # rather than contracting the same network again.
    with _engines_lock:
        key = (network_token, weight)
        engine = _engines.get(key)
        if engine is None:
            engine = network.hierarchy(weight, num_thread=num_thread)
            _engines[key] = engine
            while len(_engines) > KEPT_ENGINES:
                _engines.popitem(last=False)
        _engines.move_to_end(key)
        return engine


# --- matching ----------------------------------------------------------------------

#: Batches per worker thread by default: enough to even out long and short
#: traces, few enough that a task's round trip stays small.
BATCHES_PER_THREAD = 4


def match_many(
    client: Client,
    matcher: Matcher,
    traces: Iterable[TraceLike],
    *,
    batch_size: int | None = None,
    num_thread: int = 1,
    lon: str = "lon",
    lat: str = "lat",
    time: str | None = "time",
) -> list[MatchResult]:
    """Match traces on the cluster of ``client`` (a ``dask.distributed.Client``).

    Result ``i`` equals ``matcher.match(traces[i])``. ``lon``, ``lat`` and
    ``time`` name the columns as for :meth:`Matcher.match`; every trace is
    read and checked on the client first, so a bad trace raises its
    ValueError before any task starts. ``batch_size`` traces go to one task
    (default: about four batches per worker thread); ``num_thread`` is the
    threads each task matches on. A batch that fails on a worker re-raises
    its error here with a note naming its traces; the other batches are
    cancelled. Raises ValueError for a ``batch_size`` below 1.
    """
    remote: Any = client
    traces = list(traces)
    columns = [_columns(trace, lon, lat, time) for trace in traces]
    for trace_columns in columns:
        matcher._core.check_trace(*trace_columns)
    size = _batch_size(remote, len(traces), batch_size)
    if not traces:
        return []
    shared = remote.scatter(matcher, broadcast=True, hash=False)
    futures = [
        remote.submit(_match_batch, shared, columns[first : first + size], num_thread, pure=False)
        for first in range(0, len(traces), size)
    ]
    raw: list[Any] = []
    try:
        for number, future in enumerate(futures):
            try:
                raw.extend(future.result())
            except Exception as error:
                first = number * size
                error.add_note(f"while matching traces[{first}:{min(first + size, len(traces))}] on a worker")
                raise
    finally:
        remote.cancel([*futures, shared])
    return [matcher._result(r, _index_of(t, len(c[0]))) for r, t, c in zip(raw, traces, columns)]


def _batch_size(client: Any, trace_count: int, batch_size: int | None) -> int:
    if batch_size is not None:
        if isinstance(batch_size, bool) or not isinstance(batch_size, int) or batch_size < 1:
            raise ValueError(f"batch_size must be an integer of at least 1, not {batch_size!r}")
        return batch_size
    threads = sum(client.nthreads().values()) or 1
    return max(1, math.ceil(trace_count / (BATCHES_PER_THREAD * threads)))


def _match_batch(matcher: Matcher, columns: list[Any], num_thread: int) -> list[Any]:
    """Runs on a worker: the raw result columns of a batch of traces."""
    return list(matcher._core.match_many(columns, num_thread=num_thread))
