#!/usr/bin/env python3
"""Refines an address through the address engine with the Adrona library and
prints the candidates.

    python3 examples/adrona_refine.py ENGINE_ADDRESS PORT "ADDRESS" ["DETAIL"]

adrona.py must be importable (python3-zavcom, or PYTHONPATH) and find
libAdrona.so.1 (installed, or ADRONA_LIBRARY).
"""
import sys

from adrona import Adrona


def main(argv):
    if len(argv) not in (4, 5):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    a = Adrona()
    if not a.set_engine(argv[1], int(argv[2])):
        print("engine refused", file=sys.stderr)
        return 2
    total = a.clean(argv[3], argv[4] if len(argv) == 5 else "")
    print(f"result {a.result_code()} {a.result_message()}")
    print(f"total {a.total()} in this block {a.blocks()} next block {a.has_next_block()}")
    for i, line in enumerate(a.candidates()):
        print(f"{i}: {line}")
    return 0 if total > 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
