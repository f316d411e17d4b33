"""The Drovel ctypes binding against the CAP server stand-in (zav-cappeer started
here); run by CTest with ZAV_CAPPEER, DROVEL_LIBRARY, ZAVUSER_LIBRARY and
PYTHONPATH set."""
import os
import subprocess
import unittest

from drovel import Drovel

# Under the sanitizer build the interpreter was started with the ASan runtime
# preloaded; the programs it starts carry their own, so they must not inherit it.
os.environ.pop("LD_PRELOAD", None)


class DrovelBinding(unittest.TestCase):
    def setUp(self):
        self.peer = subprocess.Popen(
            [os.environ["ZAV_CAPPEER"], "--address", "127.0.0.1", "--port", "0",
             "--account", "alice:secret"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.peer.stdout.readline()
        self.assertTrue(line.startswith("listening"), line)
        self.port = int(line.split()[-1])
        self.drovel = Drovel()

    def tearDown(self):
        self.drovel.close()
        self.peer.terminate()
        self.peer.wait(10)
        self.peer.stdin.close()
        self.peer.stdout.close()

    def test_login_dial_hangup_logout(self):
        d = self.drovel
        self.assertEqual(1, d.login("127.0.0.1", self.port, "alice", "secret"))
        self.assertEqual(("event", "[alice]Login OK!"), d.wait("Login OK!"))
        d.dial("alice", "01012345678")
        kind, line = d.wait("\tAlerting\t")
        self.assertEqual(("event", "[alice]\tC\t01012345678\tAlerting\tOriginator\tcall1"),
                         (kind, line))
        self.assertEqual(0, d.hangup("alice", ""))  # no call id: nothing handed over
        self.assertEqual(1, d.hangup("alice", "call1"))
        d.wait("\tReleased\t")
        self.assertEqual(1, d.logout("alice"))
        d.wait("Logout OK!")
        self.assertEqual(0, d.dropped())

    def test_a_wrong_password_is_an_error_notice(self):
        d = self.drovel
        self.assertEqual(1, d.login("127.0.0.1", self.port, "alice", "wrong"))
        kind, text = d.wait("alice")
        while kind != "error":
            kind, text = d.wait("alice")
        self.assertIn("[alice]", text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
