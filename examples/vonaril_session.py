#!/usr/bin/env python3
"""Signs in to the gateway through the Vonaril component, prints the phone lines
of EventLogin, takes the first line into use and signs out.

    python3 examples/vonaril_session.py PARTNER PARTNER_PASSWORD USER PASSWORD

The component must be registered: installed by its package (for every user),
or with regsvr32 Vonaril.dll into the class registry that ZAV_CLASS_REGISTRY
names; zavcom must be importable (python3-zavcom, or PYTHONPATH). The
settings (Vonaril.ini) come from $XDG_CONFIG_HOME/zav/, else /etc/zav/.
"""
import sys
import time

import zavcom


class Host:
    def __init__(self, obj):
        self.obj = obj
        self.phones = []
        self.seen = set()

    def EventLogin(self, nResult, nSubResult, bstrResult, bstrErrMsg, nDataCnt, nDataKey):
        print(f"EventLogin nResult={nResult} nDataCnt={nDataCnt}")
        # The rows can be read only inside the handler.
        for row in range(nDataCnt):
            phone = self.obj.GetData_PhoneList(nDataKey, row, "szPhone")
            name = self.obj.GetData_PhoneList(nDataKey, row, "szPhoneName")
            print(f"  line {row}: {phone} {name}")
            self.phones.append(phone)
        self.seen.add("EventLogin")

    def EventSetUsingPhone(self, nResult, nSubResult, bstrPhone, *rest):
        print(f"EventSetUsingPhone nResult={nResult} bstrPhone={bstrPhone}")
        self.seen.add("EventSetUsingPhone")

    def EventLogout(self, nResult):
        print(f"EventLogout nResult={nResult}")
        self.seen.add("EventLogout")


def wait_for(host, name, seconds=15.0):
    deadline = time.monotonic() + seconds
    while name not in host.seen:
        if time.monotonic() > deadline:
            raise SystemExit(f"no {name} within {seconds} s")
        zavcom.pump(0.05)


def main(argv):
    if len(argv) != 5:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    partner, partner_password, user, password = argv[1:]
    obj = zavcom.Dispatch("Vonaril.Vonaril")
    host = Host(obj)
    with zavcom.WithEvents(obj, host):
        err, detail = obj.Login(11, partner, partner_password, 1, user, password, 0, 0, 0)
        print(f"Login = {err} (detail {detail})")
        if err != 0:
            return 1
        wait_for(host, "EventLogin")
        if not host.phones:
            return 1
        err, detail = obj.SetUsingPhone(host.phones[0])
        print(f"SetUsingPhone = {err} (detail {detail})")
        wait_for(host, "EventSetUsingPhone")
        print(f"GetData_UsingPhone = {obj.GetData_UsingPhone}")
        err, detail = obj.Logout()
        print(f"Logout = {err} (detail {detail})")
        wait_for(host, "EventLogout")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
