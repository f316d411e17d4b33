"""Events of an automation object as an asynchronous iterator.

The apartment of the thread is served from the asyncio loop itself: the loop
watches the descriptor of the thread's message queue (ready_fd) and, when it
becomes readable, serves what is queued (serve). No thread is started and
nothing polls. One watcher per loop serves every stream of that loop.

Rows of a list event exist only while its handler runs; a stream therefore
takes an optional handler whose methods are called inside the event (as with
WithEvents), and attaches what the method returns to the Event as .result.
"""
from __future__ import annotations

import asyncio
import os
from typing import Any, Dict, NamedTuple, Optional, Tuple

from zavcom._zavcom import DispatchObject, EventConnection, WithEvents, ready_fd, serve


class Event(NamedTuple):
    name: str
    args: Tuple[Any, ...]
    result: Any = None


class _Watcher:
    """Serves the calling thread's apartment whenever its queue becomes readable."""

    def __init__(self, loop: asyncio.AbstractEventLoop) -> None:
        self.loop = loop
        self.fd = ready_fd()
        self.users = 0
        loop.add_reader(self.fd, self._ready)

    def _ready(self) -> None:
        try:
            os.read(self.fd, 8)
        except BlockingIOError:
            pass  # a wait of this thread read it first; serve anyway
        serve()

    def close(self) -> None:
        self.loop.remove_reader(self.fd)


_watchers: Dict[asyncio.AbstractEventLoop, _Watcher] = {}


class _Forwarder:
    def __init__(self, stream: "EventStream", handler: Any) -> None:
        self._stream = stream
        self._handler = handler

    def __getattr__(self, name: str) -> Any:
        if not name.startswith("Event"):
            raise AttributeError(name)

        def on_event(*args: Any) -> None:
            result = None
            method = getattr(self._handler, name, None) if self._handler is not None else None
            if method is not None:
                result = method(*args)
            self._stream._queue.put_nowait(Event(name, args, result))

        return on_event


class EventStream:
    """``async for event in stream``; close() (or leaving ``async with``) disconnects."""

    def __init__(self, obj: Any, handler: Any = None) -> None:
        self._loop = asyncio.get_running_loop()
        self._queue: asyncio.Queue[Event] = asyncio.Queue()
        target = getattr(obj, "dispatch", obj)  # a typed wrapper or the object itself
        if not isinstance(target, DispatchObject):
            raise TypeError("events() takes a zavcom object or a typed wrapper of one")
        watcher = _watchers.get(self._loop)
        if watcher is None:
            watcher = _watchers[self._loop] = _Watcher(self._loop)
        watcher.users += 1
        self._watcher: Optional[_Watcher] = watcher
        try:
            self._conn: Optional[EventConnection] = WithEvents(target, _Forwarder(self, handler))
        except BaseException:
            self._release_watcher()
            raise

    def _release_watcher(self) -> None:
        w, self._watcher = self._watcher, None
        if w is not None:
            w.users -= 1
            if w.users == 0:
                w.close()
                _watchers.pop(w.loop, None)

    def close(self) -> None:
        if self._conn is not None:
            self._conn.close()
            self._conn = None
        self._release_watcher()

    def __aiter__(self) -> "EventStream":
        return self

    async def __anext__(self) -> Event:
        if self._conn is None and self._queue.empty():
            raise StopAsyncIteration
        return await self._queue.get()

    async def next(self, name: str, timeout: Optional[float] = None) -> Event:
        """The next event of that name (earlier ones of other names are dropped)."""
        async def find() -> Event:
            async for event in self:
                if event.name == name:
                    return event
            raise EOFError(f"stream closed before {name}")

        return await asyncio.wait_for(find(), timeout)

    async def __aenter__(self) -> "EventStream":
        return self

    async def __aexit__(self, *exc: Any) -> None:
        self.close()


def events(obj: Any, handler: Any = None) -> EventStream:
    """The events of obj as an asynchronous iterator of Event(name, args, result).

    Call it from a coroutine on the thread that created obj. handler's methods
    named after events (optional) run inside the event; their return value
    becomes Event.result (read a list event's rows there)."""
    return EventStream(obj, handler)
