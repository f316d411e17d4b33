"""Adrona for Python: the address-refinement client library through ctypes.

    from adrona import Adrona
    a = Adrona()                              # libAdrona.so beside this tree, or ADRONA_LIBRARY
    a.set_engine("127.42.0.3", 7171)
    total = a.clean("서울 강남구 테헤란로 152")  # candidates in all, 0 on failure
    for line in a.candidates(): print(line)

Texts go to the library in its ANSI code page (CP949) and come back as str.
The library keeps one reply for the whole process: read it before the next
query. See the README (Adrona) for the fields and the settings file.
"""
import ctypes
import os
from typing import List, Optional, Union
import sysconfig

CODEPAGE = "cp949"

# Output sizes of the getters, as the library's header gives them.
_SIZES = {"GetBlockCnt": 3, "GetEngineProp": 64, "GetIsNextBlock": 2, "GetResultCode": 7,
          "GetResultMsg": 81, "GetTotalCnt": 4}
_RECORD = 1081


def _default_library() -> str:
    env = os.environ.get("ADRONA_LIBRARY")
    if env:
        return env
    here = os.path.dirname(os.path.abspath(__file__))
    arch = sysconfig.get_config_var("MULTIARCH") or ""
    # lib/python3/dist-packages of an installed tree (the runtime package holds
    # only the SONAME), then the build tree; else the loader's search.
    for candidate in (os.path.join(here, "..", "..", arch, "libAdrona.so.1"),
                      os.path.join(here, "..", "..", "addressclient", "libAdrona.so")):
        if os.path.exists(candidate):
            return os.path.normpath(candidate)
    return "libAdrona.so.1"


class Adrona:
    def __init__(self, library: Optional[str] = None) -> None:
        self.lib = ctypes.CDLL(library or _default_library())
        self.lib.SetEngineProp.argtypes = [ctypes.c_char_p, ctypes.c_uint]
        self.lib.SetEngineProp.restype = ctypes.c_int
        self.lib.CleanAddr.argtypes = [ctypes.c_char_p] * 4 + [ctypes.c_int]
        self.lib.CleanAddr.restype = ctypes.c_int
        self.lib.GetAddrList.argtypes = [ctypes.c_int, ctypes.c_char_p]
        self.lib.GetAddrList.restype = None
        for name in _SIZES:
            getattr(self.lib, name).argtypes = [ctypes.c_char_p]
            getattr(self.lib, name).restype = None

    @staticmethod
    def _ansi(text: Union[str, bytes]) -> bytes:
        return text.encode(CODEPAGE) if isinstance(text, str) else text

    def _get(self, name: str) -> str:
        # The header fields are fixed-width and space-padded: returned stripped.
        buf = ctypes.create_string_buffer(_SIZES[name])
        getattr(self.lib, name)(buf)
        return buf.value.decode(CODEPAGE, errors="replace").strip()

    def set_engine(self, address: Union[str, bytes], port: int) -> bool:
        """True when the library took the engine's address and port."""
        return bool(self.lib.SetEngineProp(self._ansi(address), port) == 1)

    def engine(self) -> str:
        return self._get("GetEngineProp")

    def clean(self, address: Union[str, bytes], detail: Union[str, bytes] = "",
              field1: Union[str, bytes] = "", flag: Union[str, bytes] = "N", block: int = 0) -> int:
        """Refines an address; the number of candidates, 0 on failure."""
        return int(self.lib.CleanAddr(self._ansi(field1), self._ansi(address),
                                      self._ansi(detail), self._ansi(flag), block))

    def result_code(self) -> str:
        return self._get("GetResultCode")

    def result_message(self) -> str:
        return self._get("GetResultMsg")

    def total(self) -> str:
        return self._get("GetTotalCnt")

    def blocks(self) -> str:
        return self._get("GetBlockCnt")

    def has_next_block(self) -> str:
        return self._get("GetIsNextBlock")

    def candidate(self, index: int) -> str:
        buf = ctypes.create_string_buffer(_RECORD)
        self.lib.GetAddrList(index, buf)
        return buf.value.decode(CODEPAGE, errors="replace").rstrip()

    def candidates(self) -> List[str]:
        out: List[str] = []
        while True:
            line = self.candidate(len(out))
            if not line:
                return out
            out.append(line)
