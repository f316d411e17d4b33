#!/usr/bin/env python3
"""Logs in to a CAP call server with the Drovel library, dials a number, waits
for the call event line, hangs up and logs out, printing every notice.

    python3 examples/drovel_call.py SERVER PORT USER PASSWORD NUMBER

drovel.py must be importable (python3-zavcom, or PYTHONPATH) and find
libDrovel.so.1 and libZavUser.so.1 (installed, or DROVEL_LIBRARY and
ZAVUSER_LIBRARY).
"""
import sys

from drovel import Drovel


def main(argv):
    if len(argv) != 6:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    server, port, user, password, number = argv[1], int(argv[2]), argv[3], argv[4], argv[5]
    with Drovel() as d:
        print("Login =", d.login(server, port, user, password))
        print(*d.wait("Login OK!"))
        d.dial(user, number)
        kind, line = d.wait("\tAlerting\t")
        print(kind, line.replace("\t", " | "))
        call_id = line.split("\t")[-1]
        print("Hangup =", d.hangup(user, call_id))
        print(*d.wait("\tReleased\t"))
        print("Logout =", d.logout(user))
        print(*d.wait("Logout OK!"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
