"""Drovel for Python: the CAP call-control library through ctypes.

    from drovel import Drovel
    d = Drovel()                              # libDrovel.so beside this tree, or DROVEL_LIBRARY
    d.login("127.42.0.2", 7100, "alice", "secret")
    print(d.wait("Login OK!"))                # ("event", "[alice]Login OK!")
    d.dial("alice", "01012345678")
    d.logout("alice")

The library posts its notices to a window of the window table (libZavUser.so);
this module makes one and reads it: next_notice() and wait() return
(kind, text) with kind "event" or "error" and the text as str (CP949 decoded),
or None for the disconnect notice without text. See the README (Drovel).
"""
import ctypes
import os
import sysconfig
import time
from typing import Any, Optional, Tuple, Union

Notice = Tuple[str, Optional[str]]  # (kind "event" or "error", text or None)

CODEPAGE = "cp949"
EVENT_MSG = 1025
ERROR_MSG = 1026
WAIT_OBJECT_0 = 0


class MSG(ctypes.Structure):
    _fields_ = [("hwnd", ctypes.c_void_p), ("message", ctypes.c_uint),
                ("wParam", ctypes.c_size_t), ("lParam", ctypes.c_ssize_t),
                ("time", ctypes.c_uint32)]


def _library(env: str, name: str) -> str:
    """The library of an installed tree: lib/<multiarch>/ two folders above
    lib/python3/dist-packages (the runtime package holds only the SONAME,
    name + ".1"), else the loader's search for the SONAME."""
    path = os.environ.get(env)
    if path:
        return path
    here = os.path.dirname(os.path.abspath(__file__))
    arch = sysconfig.get_config_var("MULTIARCH") or ""
    for candidate in (os.path.join(here, "..", "..", arch, name + ".1"),
                      os.path.join(here, "..", "..", name)):
        if os.path.exists(candidate):
            return os.path.normpath(candidate)
    return name + ".1"


class Drovel:
    def __init__(self, library: Optional[str] = None,
                 window_library: Optional[str] = None) -> None:
        # The window table first: the library links the same one.
        self.user = ctypes.CDLL(window_library or _library("ZAVUSER_LIBRARY", "libZavUser.so"),
                                mode=ctypes.RTLD_GLOBAL)
        self.lib = ctypes.CDLL(library or _library("DROVEL_LIBRARY", "libDrovel.so"))
        u, d = self.user, self.lib
        u.ZavUserCreateMessageWindow.restype = ctypes.c_void_p
        u.ZavUserDestroyWindow.argtypes = [ctypes.c_void_p]
        u.ZavUserPeekMessage.argtypes = [ctypes.POINTER(MSG), ctypes.c_void_p, ctypes.c_uint,
                                         ctypes.c_uint, ctypes.c_uint]
        u.ZavUserMsgWaitForWindow.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
        u.ZavUserMsgWaitForWindow.restype = ctypes.c_uint32
        u.ZavUserDroppedMessageCount.argtypes = [ctypes.c_void_p]
        u.ZavUserDroppedMessageCount.restype = ctypes.c_size_t
        text = ctypes.c_char_p
        d.Login.argtypes = [text, ctypes.c_int, ctypes.c_void_p, ctypes.c_int, ctypes.c_int, text,
                            text]
        d.Logout.argtypes = [text]
        d.Dial.argtypes = [text, text]
        d.Dial.restype = None
        d.ReDial.argtypes = [text]
        d.ReDial.restype = None
        d.LogoutAll.restype = None
        for f in (d.Hold, d.Answer, d.Hangup):
            f.argtypes = [text, text]
        self.window: Optional[int] = u.ZavUserCreateMessageWindow()

    def close(self) -> None:
        if self.window:
            self.lib.LogoutAll()
            self.user.ZavUserDestroyWindow(self.window)
            self.window = None

    def __enter__(self) -> "Drovel":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    @staticmethod
    def _ansi(text: Union[str, bytes]) -> bytes:
        return text.encode(CODEPAGE) if isinstance(text, str) else text

    def login(self, server: Union[str, bytes], port: int, user: Union[str, bytes],
              password: Union[str, bytes]) -> int:
        """1 when the session was made (the outcome arrives as a notice), else 0."""
        return int(self.lib.Login(self._ansi(server), port, self.window, EVENT_MSG, ERROR_MSG,
                                  self._ansi(user), self._ansi(password)))

    def logout(self, user: Union[str, bytes]) -> int:
        return int(self.lib.Logout(self._ansi(user)))

    def dial(self, user: Union[str, bytes], number: Union[str, bytes] = "") -> None:
        self.lib.Dial(self._ansi(user), self._ansi(number))

    def redial(self, user: Union[str, bytes]) -> None:
        self.lib.ReDial(self._ansi(user))

    def hold(self, user: Union[str, bytes], call_id: Union[str, bytes]) -> int:
        return int(self.lib.Hold(self._ansi(user), self._ansi(call_id)))

    def answer(self, user: Union[str, bytes], call_id: Union[str, bytes]) -> int:
        return int(self.lib.Answer(self._ansi(user), self._ansi(call_id)))

    def hangup(self, user: Union[str, bytes], call_id: Union[str, bytes]) -> int:
        return int(self.lib.Hangup(self._ansi(user), self._ansi(call_id)))

    def next_notice(self, timeout: float = 10.0) -> Optional[Notice]:
        """The next notice as (kind, text), or None when none came in time."""
        if self.user.ZavUserMsgWaitForWindow(self.window, int(timeout * 1000)) != WAIT_OBJECT_0:
            return None
        msg = MSG()
        if not self.user.ZavUserPeekMessage(ctypes.byref(msg), self.window, 0, 0, 1):
            return None
        kind = "event" if msg.message == EVENT_MSG else "error"
        # The text is the window table's copy, valid until the next read: copy it now.
        text = ctypes.string_at(msg.lParam).decode(CODEPAGE, "replace") if msg.lParam else None
        return kind, text

    def dropped(self) -> int:
        """Notices lost because the window's queue was full (10,000 unread)."""
        return int(self.user.ZavUserDroppedMessageCount(self.window))

    def wait(self, needle: str, timeout: float = 10.0) -> Notice:
        """The first notice whose text holds needle (earlier ones are dropped)."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no notice with {needle!r} within {timeout} s")
            n = self.next_notice(left)
            if n and n[1] is not None and needle in n[1]:
                return n
