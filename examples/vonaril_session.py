#!/usr/bin/env python3
"""Signs in to the gateway through the Vonaril component, prints the phone lines
of EventLogin, takes the first line into use and signs out.

    python3 examples/vonaril_session.py PARTNER PARTNER_PASSWORD USER PASSWORD

The component must be registered: installed by its package (for every user),
or with regsvr32 Vonaril.dll into the class registry that ZAV_CLASS_REGISTRY
names; zavcom must be importable (python3-zavcom, or PYTHONPATH for a build
tree). The settings (Vonaril.ini) come from $XDG_CONFIG_HOME/zav/, else
/etc/zav/ (from ZAV_EXE_DIR when that is set); against the stand-ins,
scripts/demo.sh prepares both.

It uses zavcom.vonaril, the typed module of the component, so a type checker
sees every call and handler: `python3 -m mypy --strict examples/vonaril_session.py`.
"""
import sys
from typing import List, Optional, Set

import zavcom
from zavcom.vonaril import IZavAdi, IZavAdiEvents, connect


class Host(IZavAdiEvents):
    def __init__(self, obj: IZavAdi) -> None:
        self.obj = obj
        self.phones: List[str] = []
        self.seen: Set[str] = set()

    def EventLogin(self, nResult: int, nSubResult: int, bstrPartnerAuthResult: Optional[str],
                   bstrPartnerAuthErrMsg: Optional[str], nDataCnt: int, nDataKey: int) -> None:
        print(f"EventLogin nResult={nResult} nDataCnt={nDataCnt}")
        # The rows can be read only inside the handler.
        for row in range(nDataCnt):
            phone = self.obj.GetData_PhoneList(nDataKey, row, "szPhone")
            name = self.obj.GetData_PhoneList(nDataKey, row, "szPhoneName")
            print(f"  line {row}: {phone} {name}")
            self.phones.append(str(phone))
        self.seen.add("EventLogin")

    def EventSetUsingPhone(self, nResult: int, nSubResult: int, bstrPhone: Optional[str],
                           bstrPriceCode: Optional[str], nFreeSMSCnt: int, bInternationalCall: int,
                           bUseCarrier: int, bPermitCID: int) -> None:
        print(f"EventSetUsingPhone nResult={nResult} bstrPhone={bstrPhone}")
        self.seen.add("EventSetUsingPhone")

    def EventLogout(self, nResult: int) -> None:
        print(f"EventLogout nResult={nResult}")
        self.seen.add("EventLogout")


def wait_for(host: Host, name: str, seconds: float = 15.0) -> None:
    if not zavcom.pump(seconds, until=lambda: name in host.seen):
        raise SystemExit(f"no {name} within {seconds} s")


def main(argv: List[str]) -> int:
    if len(argv) != 5:
        print((__doc__ or "").strip(), file=sys.stderr)
        return 2
    partner, partner_password, user, password = argv[1:]
    obj = IZavAdi()
    host = Host(obj)
    with connect(obj, host):
        err, detail = obj.Login(11, partner, partner_password, 1, user, password, 0, 0, 0)
        print(f"Login = {err} (detail {detail})")
        if err != 0:
            return 1
        wait_for(host, "EventLogin")
        if not host.phones:
            return 1
        err, detail = obj.SetUsingPhone(bstrUsingPhone=host.phones[0])
        print(f"SetUsingPhone = {err} (detail {detail})")
        wait_for(host, "EventSetUsingPhone")
        print(f"GetData_UsingPhone = {obj.GetData_UsingPhone}")
        err, detail = obj.Logout()
        print(f"Logout = {err} (detail {detail})")
        wait_for(host, "EventLogout")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
