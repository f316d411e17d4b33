"""The Adrona ctypes binding against the address engine stand-in (zav-addrpeer
started here); run by CTest with ZAV_ADDRPEER, ADRONA_LIBRARY and PYTHONPATH set."""
import os
import subprocess
import tempfile
import unittest

from adrona import Adrona

# Under the sanitizer build the interpreter was started with the ASan runtime
# preloaded; the programs it starts carry their own, so they must not inherit it.
os.environ.pop("LD_PRELOAD", None)


class AdronaBinding(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        # The log goes to the current folder by default: keep it in the scratch folder.
        self.cwd = os.getcwd()
        os.chdir(self.work.name)

    def tearDown(self):
        os.chdir(self.cwd)
        self.work.cleanup()

    def engine(self, *options):
        p = subprocess.Popen([os.environ["ZAV_ADDRPEER"], *options, "127.0.0.1", "0"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.addCleanup(lambda: (p.terminate(), p.wait(10), p.stdout.close()))
        line = p.stdout.readline()
        self.assertIn("address engine on", line)
        return line.split()[-1].rsplit(":", 1)

    def test_candidates_in_korean(self):
        host, port = self.engine("--candidate", "서울특별시 강남구 테헤란로 152",
                                 "--candidate", "서울특별시 강남구 역삼동 737", "--next", "Y",
                                 "--message", "정제 성공")
        a = Adrona()
        self.assertTrue(a.set_engine(host, int(port)))
        self.assertEqual(host, a.engine())
        self.assertEqual(2, a.clean("서울 강남구 테헤란로 152"))
        self.assertEqual("정제 성공", a.result_message())
        self.assertEqual(("2", "02", "Y"), (a.total(), a.blocks(), a.has_next_block()))
        self.assertEqual(["서울특별시 강남구 테헤란로 152", "서울특별시 강남구 역삼동 737"],
                         a.candidates())

    def test_refusals(self):
        a = Adrona()
        self.assertFalse(a.set_engine("127.0.0.1", 0))
        self.assertFalse(a.set_engine("1" * 64, 7171))
        self.assertEqual(0, a.clean("서울"))  # no engine set


if __name__ == "__main__":
    unittest.main(verbosity=2)
