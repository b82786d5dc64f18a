"""Work spread over a Dask distributed cluster.

:func:`match_many` sends a prepared :class:`routelace.matching.Matcher` to
every worker once (``Client.scatter`` with ``broadcast=True``: the matcher
pickles with its hierarchy, so no worker prepares it again), splits the
traces into batches, matches each batch on some worker with the matcher's
own ``match_many``, and builds the results on the client in the traces'
order. The workers need routelace installed, nothing else. dask.distributed
is imported only when a function here runs (the ``dask`` extra installs it).
"""

from __future__ import annotations

import math
from collections.abc import Iterable
from typing import TYPE_CHECKING, Any

from routelace.matching import Matcher, MatchResult, TraceLike, _columns, _index_of

if TYPE_CHECKING:
    from dask.distributed import Client

__all__ = ["match_many"]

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
