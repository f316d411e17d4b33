"""zavcom against the gateway stand-in: the component registered in a private
class registry, created by ProgID, driven by name, its events on this thread.

Run by CTest with ZAV_GWPEER, ZAV_REGSVR32, ZAV_VONARIL_DLL and PYTHONPATH set.
"""
import asyncio
import os
import pydoc
import subprocess
import sys
import tempfile
import time
import unittest

import zavcom

# Under the sanitizer build the interpreter was started with the ASan runtime
# preloaded; the programs it starts carry their own, so they must not inherit it.
os.environ.pop("LD_PRELOAD", None)

GATEWAY_SCRIPT = """\
partner P100 partner-pw 0001 "library partner"
account alice01 1 alice-pw1
phone alice01 11 07011110001 "본사" PRICE_CODE=2 SMS_CNT=30
phone alice01 12 01022223333 "휴대폰" PRICE_CODE=1
"""

LOGIN = (11, "P100", "partner-pw", 1, "alice01", "alice-pw1", 0, 0, 0)
DISP_E_UNKNOWNNAME = -2147352570  # 0x80020006, signed as the established bindings give it
DISP_E_TYPEMISMATCH = -2147352571
DISP_E_EXCEPTION = -2147352567
E_ACCESSDENIED = -2147024891


def loopback(salt):
    # The same spread as the C++ tests' per-process addresses (never 127.0.0.x).
    v = os.getpid() * 8 + salt % 8
    z = 1 + v % 254
    v //= 254
    y = v % 256
    v //= 256
    return f"127.{1 + v % 254}.{y}.{z}"


class Recorder:
    """Records every event by name; a test adds behaviour per event."""

    def __init__(self):
        self.events = []
        self.actions = {}

    def __getattr__(self, name):
        if not name.startswith("Event"):
            raise AttributeError(name)

        def handler(*args):
            self.events.append((name, args))
            action = self.actions.get(name)
            if action:
                action(*args)

        return handler

    def wait(self, name, seconds=15.0):
        deadline = time.monotonic() + seconds
        while True:
            for ev, args in self.events:
                if ev == name:
                    return args
            if time.monotonic() > deadline:
                raise AssertionError(f"no {name} within {seconds} s: {self.events}")
            zavcom.pump(0.02)


class ZavcomSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        w = cls.work.name
        for d in ("exe", "tmp", "certs"):
            os.makedirs(os.path.join(w, d))
        cls.address = loopback(6)
        script = os.path.join(w, "gateway.script")
        with open(script, "w", encoding="utf-8") as f:
            f.write(GATEWAY_SCRIPT)
        cls.log = open(os.path.join(w, "peer.log"), "wb")
        cls.peer = subprocess.Popen(
            [os.environ["ZAV_GWPEER"], "--script", script, "--cert-dir",
             os.path.join(w, "certs"), cls.address],
            stdin=subprocess.DEVNULL, stdout=cls.log, stderr=subprocess.STDOUT)
        ca = os.path.join(w, "certs", "ca.pem")
        deadline = time.monotonic() + 20
        def started():
            with open(os.path.join(w, "peer.log"), errors="replace") as f:
                return os.path.exists(ca) and "certificate authority" in f.read()

        while not started():
            if cls.peer.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("gateway stand-in did not start")
            time.sleep(0.05)
        with open(os.path.join(w, "exe", "Vonaril.ini"), "w") as f:
            f.write(f"[SERVICE]\r\nServiceHost={cls.address}\r\n"
                    f"FallbackGateway={cls.address}\r\nClientLoginCAFile={ca}\r\n")
        os.environ.update(ZAV_EXE_DIR=os.path.join(w, "exe"), ZAV_TEMP_DIR=os.path.join(w, "tmp"),
                          ZAV_CLASS_REGISTRY=os.path.join(w, "classes.reg"))
        for dll in (os.environ["ZAV_VONARIL_DLL"], os.environ["ZAV_COMTEST_DLL"]):
            subprocess.run([os.environ["ZAV_REGSVR32"], "/s", dll], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.peer.terminate()
        cls.peer.wait(10)
        cls.log.close()
        cls.work.cleanup()

    def setUp(self):
        self.obj = zavcom.Dispatch("Vonaril.Vonaril")
        self.rec = Recorder()
        self.conn = zavcom.WithEvents(self.obj, self.rec)

    def tearDown(self):
        self.conn.close()
        self.obj = None

    def test_session_with_rows_read_inside_the_handler(self):
        rows = []

        def on_login(nResult, nSubResult, result, message, count, key):
            for r in range(count):
                rows.append((self.obj.GetData_PhoneList(key, r, "szPhone"),
                             self.obj.GetData_PhoneList(key, r, "szPhoneName")))

        self.rec.actions["EventLogin"] = on_login
        self.assertEqual((0, 0), self.obj.Login(*LOGIN))
        self.assertEqual(0, self.rec.wait("EventLogin")[0])
        self.assertEqual([("07011110001", "본사"), ("01022223333", "휴대폰")], rows)
        self.assertEqual((0, 0), self.obj.SetUsingPhone(rows[0][0]))
        self.assertEqual(0, self.rec.wait("EventSetUsingPhone")[0])
        self.assertEqual("07011110001", self.obj.GetData_UsingPhone)
        # No segment there: a null text, which is not an empty one.
        self.assertIsNone(self.obj.GetData_SMSShortMsgCntGetInfo(999))
        self.assertEqual((0, 0), self.obj.Logout())
        self.assertEqual((0,), self.rec.wait("EventLogout"))

    def test_errors_and_out_parameters(self):
        with self.assertRaises(zavcom.ComError) as caught:
            self.obj.NoSuchMember
        self.assertEqual(DISP_E_UNKNOWNNAME, caught.exception.hresult)
        self.assertEqual("NoSuchMember", caught.exception.member)
        # An unknown name is also an AttributeError, so Python's own probes work.
        self.assertIsInstance(caught.exception, AttributeError)
        self.assertFalse(hasattr(self.obj, "NoSuchMember"))
        self.assertIsNone(getattr(self.obj, "NoSuchMember", None))
        self.assertIn("DispatchObject", pydoc.render_doc(self.obj))  # help() no longer raises
        with self.assertRaises(TypeError):
            self.obj.Logout(1)
        # A value of the wrong type: the position of the argument and its member.
        with self.assertRaises(zavcom.ComError) as caught:
            self.obj.Login(11, "P100", "partner-pw", 1, "alice01", "alice-pw1", 0, "x", 0)
        self.assertEqual(DISP_E_TYPEMISMATCH, caught.exception.hresult)
        self.assertEqual(("Login", 7, None), (caught.exception.member, caught.exception.argument,
                                              caught.exception.description))
        # Refusals come back as (pErr, pErrDetail): no session yet, then an
        # empty login id.
        self.assertEqual((-100101, 1), self.obj.Logout())
        err, detail = self.obj.Login(11, "P100", "partner-pw", 1, "", "alice-pw1", 0, 0, 0)
        self.assertLess(err, 0)
        self.assertNotEqual(0, detail)

    def test_the_error_object_of_a_failing_member_reaches_the_exception(self):
        obj = zavcom.Dispatch("ZavTest.Object")
        with self.assertRaises(zavcom.ComError) as caught:
            obj.Refuse()
        e = caught.exception
        self.assertEqual((DISP_E_EXCEPTION, E_ACCESSDENIED, "the test object refuses",
                          "ITestObject", None),
                         (e.hresult, e.scode, e.description, e.source, e.argument))
        self.assertIn("the test object refuses", str(e))

    def test_names_listed_and_passed_by_keyword(self):
        names = dir(self.obj)
        for name in ("Login", "GetData_PhoneList", "nSMS_Send_CalleePhone_AddCnt", "EventLogin",
                     "EventSMSRecvNoti"):
            self.assertIn(name, names)
        # Keyword arguments by their type-library names, mixed with positional
        # ones; refusals name the fault.
        cases = [
            ((), dict(bstrUsingPhone="070"), (-100101, 1)),
            ((11, "P100"), dict(bstrPartnerPassword="partner-pw", nLoginIDType=1,
                                bstrLoginID="alice01", bstrLoginPassword="alice-pw1",
                                bForceLoginOpt=0, bAutoReloginOpt=0,
                                nLoginStateNotiSecondOpt=6), (-100401, 9)),
        ]
        for args, kwargs, want in cases:
            member = self.obj.SetUsingPhone if "bstrUsingPhone" in kwargs else self.obj.Login
            self.assertEqual(want, member(*args, **kwargs))
        for kwargs, text in ((dict(bstrPhone="1"), "no parameter bstrPhone"),
                             (dict(), "misses its argument bstrUsingPhone")):
            with self.assertRaisesRegex(TypeError, text):
                self.obj.SetUsingPhone(**kwargs)
        with self.assertRaisesRegex(TypeError, "twice"):
            self.obj.SetUsingPhone("070", bstrUsingPhone="070")

    def test_pump_returns_when_the_condition_holds(self):
        self.assertEqual((0, 0), self.obj.Login(*LOGIN))
        started = time.monotonic()
        self.assertTrue(zavcom.pump(60.0, until=lambda: any(
            e == "EventLogin" for e, _ in self.rec.events)))
        self.assertLess(time.monotonic() - started, 50.0)  # a hang guard, not a timing
        self.assertFalse(zavcom.pump(0.05, until=lambda: False))
        with self.assertRaises(ZeroDivisionError):
            zavcom.pump(5.0, until=lambda: 1 / 0)
        self.assertEqual((0, 0), self.obj.Logout())
        self.rec.wait("EventLogout")

    def test_events_from_an_asyncio_loop(self):
        obj = self.obj

        class Rows:
            def EventLogin(self, nResult, nSubResult, result, message, count, key):
                # Inside the event: the rows exist only now.
                return [obj.GetData_PhoneList(key, r, "szPhone") for r in range(count)]

        async def session():
            async with zavcom.events(obj, Rows()) as stream:
                self.assertEqual((0, 0), obj.Login(*LOGIN))
                login = await stream.next("EventLogin", timeout=30)
                self.assertEqual(0, login.args[0])
                self.assertEqual(["07011110001", "01022223333"], login.result)
                # Other coroutines run meanwhile: the loop is not blocked.
                ticks = []

                async def ticker():
                    while True:
                        ticks.append(1)
                        await asyncio.sleep(0)

                task = asyncio.ensure_future(ticker())
                self.assertEqual((0, 0), obj.SetUsingPhone("07011110001"))
                self.assertEqual(0, (await stream.next("EventSetUsingPhone", timeout=30)).args[0])
                task.cancel()
                self.assertTrue(ticks)
                self.assertEqual((0, 0), obj.Logout())
                self.assertEqual((0,), (await stream.next("EventLogout", timeout=30)).args)

        asyncio.run(session())

    def test_a_handler_that_raises_does_not_stop_the_session(self):
        def fail(*args):
            raise ValueError("the host's handler fails")

        reported = []
        previous = sys.unraisablehook
        sys.unraisablehook = lambda u: reported.append(u.exc_value)
        try:
            self.rec.actions["EventLogin"] = fail
            self.assertEqual((0, 0), self.obj.Login(*LOGIN))
            self.assertEqual(0, self.rec.wait("EventLogin")[0])
            self.assertEqual((0, 0), self.obj.SetUsingPhone("07011110001"))
            self.assertEqual(0, self.rec.wait("EventSetUsingPhone")[0])
            self.assertEqual((0, 0), self.obj.Logout())
            self.rec.wait("EventLogout")
        finally:
            sys.unraisablehook = previous
        self.assertTrue(reported, self.rec.events)
        self.assertTrue(all(isinstance(e, ValueError) for e in reported))

    def test_the_object_released_inside_a_handler(self):
        def drop(*args):
            self.conn.close()
            self.obj = None  # the last reference goes inside the event

        self.rec.actions["EventLogin"] = drop
        self.assertEqual((0, 0), self.obj.Login(*LOGIN))
        self.rec.wait("EventLogin")
        zavcom.pump(0.3)
        self.assertIsNone(self.obj)


if __name__ == "__main__":
    unittest.main(verbosity=2)
