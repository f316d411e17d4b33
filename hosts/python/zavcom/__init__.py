"""zavcom: automation objects for Python.

    import zavcom
    obj = zavcom.Dispatch("Vonaril.Vonaril")          # by ProgID, through the class registry
    err, detail = obj.Logout()                        # retval first, then the out-parameters
    obj.SetUsingPhone(bstrUsingPhone="070-1111-0001")  # parameters by their type-library names
    with zavcom.WithEvents(obj, handler):             # handler.EventLogin(...) on this thread
        zavcom.pump(15.0, until=lambda: handler.done)  # serve the apartment until done

    async for event in zavcom.events(obj):            # or the same from an asyncio loop
        print(event.name, event.args)

Typed access: zavcom.vonaril (generated from the component's type library by
``python3 -m zavcom.makepy``) wraps the object in a class with every method,
parameter and event handler typed. See the README (Python hosts).
"""
from zavcom._zavcom import (
    ComError,
    Dispatch,
    DispatchObject,
    EventConnection,
    UnknownNameError,
    WithEvents,
    describe,
    hresult_text,
    pump,
    ready_fd,
    serve,
)
from zavcom._aio import Event, EventStream, events

__all__ = [
    "ComError", "Dispatch", "DispatchObject", "Event", "EventConnection", "EventStream",
    "UnknownNameError", "WithEvents", "describe", "events", "hresult_text", "pump", "ready_fd",
    "serve",
]
