"""The host examples as a new host developer runs them: examples/vonaril_events.cc
against the gateway stand-in (typed sink, login, rows read in the handler,
activation, logout) and examples/drovel_call.c against the CAP stand-in.

Run by CTest with ZAV_GWPEER, ZAV_CAPPEER, ZAV_REGSVR32, ZAV_VONARIL_DLL,
VONARIL_EVENTS and DROVEL_CALL set.
"""
import os
import subprocess
import tempfile
import time
import unittest

GATEWAY_SCRIPT = """\
partner P100 partner-pw 0001 "library partner"
account alice01 1 alice-pw1
phone alice01 11 07011110001 "본사" PRICE_CODE=2 SMS_CNT=30
phone alice01 12 01022223333 "휴대폰" PRICE_CODE=1
"""


def loopback(salt):
    # The same spread as the C++ tests' per-process addresses (never 127.0.0.x).
    v = os.getpid() * 8 + salt % 8
    z = 1 + v % 254
    v //= 254
    y = v % 256
    v //= 256
    return f"127.{1 + v % 254}.{y}.{z}"


def run(args, env=None):
    return subprocess.run(args, capture_output=True, text=True, timeout=90, env=env)


class VonarilEvents(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        w = self.work.name
        for d in ("exe", "tmp", "certs"):
            os.makedirs(os.path.join(w, d))
        address = loopback(5)
        script = os.path.join(w, "gateway.script")
        with open(script, "w", encoding="utf-8") as f:
            f.write(GATEWAY_SCRIPT)
        self.log = open(os.path.join(w, "peer.log"), "wb")
        self.peer = subprocess.Popen(
            [os.environ["ZAV_GWPEER"], "--script", script, "--cert-dir",
             os.path.join(w, "certs"), address],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        ca = os.path.join(w, "certs", "ca.pem")
        deadline = time.monotonic() + 60  # a hang guard only

        def started():
            with open(os.path.join(w, "peer.log"), errors="replace") as f:
                return os.path.exists(ca) and "certificate authority" in f.read()

        while not started():
            if self.peer.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("gateway stand-in did not start")
            time.sleep(0.05)
        with open(os.path.join(w, "exe", "Vonaril.ini"), "w") as f:
            f.write(f"[SERVICE]\r\nServiceHost={address}\r\n"
                    f"FallbackGateway={address}\r\nClientLoginCAFile={ca}\r\n")
        self.env = dict(os.environ, ZAV_EXE_DIR=os.path.join(w, "exe"),
                        ZAV_TEMP_DIR=os.path.join(w, "tmp"),
                        ZAV_CLASS_REGISTRY=os.path.join(w, "classes.reg"))

    def tearDown(self):
        self.peer.terminate()
        self.peer.wait(10)
        self.log.close()
        self.work.cleanup()

    def test_unregistered_then_a_whole_session(self):
        # Not registered yet: the example says why, with the HRESULT's name.
        r = run([os.environ["VONARIL_EVENTS"], "P100", "partner-pw", "alice01", "alice-pw1"],
                self.env)
        self.assertEqual(1, r.returncode, r.stdout)
        self.assertIn("create Vonaril.Vonaril: CO_E_CLASSSTRING", r.stdout)

        subprocess.run([os.environ["ZAV_REGSVR32"], "/s", os.environ["ZAV_VONARIL_DLL"]],
                       check=True, env=self.env)
        r = run([os.environ["VONARIL_EVENTS"], "P100", "partner-pw", "alice01", "alice-pw1"],
                self.env)
        self.assertEqual(0, r.returncode, r.stdout + r.stderr)
        self.assertEqual([
            "Login pErr=0 pErrDetail=0",
            "EventLogin nResult=0 nSubResult=0 nDataCnt=2 ",
            "  line 0: 07011110001 본사",
            "  line 1: 01022223333 휴대폰",
            "SetUsingPhone pErr=0 pErrDetail=0",
            "EventSetUsingPhone nResult=0 bstrPhone=07011110001",
            "GetData_UsingPhone = 07011110001",
            "Logout pErr=0 pErrDetail=0",
            "EventLogout nResult=0",
        ], [line for line in r.stdout.splitlines() if not line.startswith("EventLoginState")])

    def test_a_refused_login_ends_the_example(self):
        subprocess.run([os.environ["ZAV_REGSVR32"], "/s", os.environ["ZAV_VONARIL_DLL"]],
                       check=True, env=self.env)
        r = run([os.environ["VONARIL_EVENTS"], "P1", "partner-pw", "alice01", "alice-pw1"],
                self.env)
        self.assertEqual(1, r.returncode)
        self.assertIn("Login pErr=-100401 pErrDetail=2", r.stdout)


class DrovelCall(unittest.TestCase):
    def test_login_dial_hangup_logout(self):
        peer = subprocess.Popen(
            [os.environ["ZAV_CAPPEER"], "--address", "127.0.0.1", "--port", "0",
             "--account", "alice:secret"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            line = peer.stdout.readline()
            self.assertTrue(line.startswith("listening"), line)
            port = line.split()[-1]
            r = run([os.environ["DROVEL_CALL"], "127.0.0.1", port, "alice", "secret",
                     "01012345678"])
            self.assertEqual(0, r.returncode, r.stdout + r.stderr)
            lines = r.stdout.splitlines()
            self.assertEqual("Login = 1", lines[0])
            for want in ("event [alice]Login OK!",
                         "event [alice]\tC\t01012345678\tAlerting\tOriginator\tcall1",
                         "Hangup = 1", "Logout = 1", "event [alice]Logout OK!"):
                self.assertIn(want, lines)
        finally:
            peer.terminate()
            peer.wait(10)
            peer.stdin.close()
            peer.stdout.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
