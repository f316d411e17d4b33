"""The typed module of Vonaril: what the generator writes today is what the
package ships, and a type checker passes over the example that uses it and
catches a host that calls it wrongly; it passes over drovel.py and adrona.py.

    zavcom_typed_test.py PACKAGE_SOURCE_DIR EXAMPLE

Run by CTest with ZAV_REGSVR32, ZAV_VONARIL_DLL and PYTHONPATH (the built
package) set.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

PACKAGE_DIR = sys.argv[1]
EXAMPLE = sys.argv[2]

BAD_HOST = textwrap.dedent("""\
    from typing import Optional
    from zavcom.vonaril import IZavAdi, IZavAdiEvents

    class Host(IZavAdiEvents):
        def EventLogout(self, nResult: str) -> None:
            pass

    obj = IZavAdi()
    obj.SetUsingPhone(7011110001)
    obj.SetUsingPhone(bstrPhone="07011110001")
    obj.Loginn()
    text: str = obj.Logout()
""")


def mypy_command():
    """A Python that has mypy (Debian's python3-mypy is for the system Python)."""
    for python in (sys.executable, "/usr/bin/python3"):
        if python and subprocess.run([python, "-c", "import mypy"],
                                     capture_output=True).returncode == 0:
            return [python, "-m", "mypy"]
    if shutil.which("mypy"):
        return ["mypy"]
    return None


class TypedModule(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        os.environ["ZAV_CLASS_REGISTRY"] = os.path.join(cls.work.name, "classes.reg")
        subprocess.run([os.environ["ZAV_REGSVR32"], "/s", os.environ["ZAV_VONARIL_DLL"]],
                       check=True)
        cls.mypy = mypy_command()
        # The built package: the extension and the package's files.
        cls.package_root = os.environ["PYTHONPATH"].split(os.pathsep)[0]

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_the_shipped_module_is_what_the_generator_writes(self):
        out = os.path.join(self.work.name, "gen")
        os.makedirs(out)
        r = subprocess.run([sys.executable, "-P", "-m", "zavcom.makepy", "Vonaril.Vonaril",
                            "--module", "vonaril", "-o", out], capture_output=True, text=True)
        self.assertEqual(0, r.returncode, r.stderr)
        for name in ("vonaril.py", "vonaril.pyi"):
            with open(os.path.join(out, name), encoding="utf-8") as f:
                generated = f.read()
            with open(os.path.join(PACKAGE_DIR, name), encoding="utf-8") as f:
                shipped = f.read()
            self.assertEqual(shipped, generated,
                             f"{name} is stale: run python3 -m zavcom.makepy Vonaril.Vonaril "
                             f"-o hosts/python/zavcom")
        # Every member and event, with its parameters, is in the stub.
        with open(os.path.join(out, "vonaril.pyi"), encoding="utf-8") as f:
            stub = f.read()
        for line in (
            "def Login(self, nConnectOpt: int, bstrPartnerCode: Optional[str], "
            "bstrPartnerPassword: Optional[str], nLoginIDType: int, bstrLoginID: Optional[str], "
            "bstrLoginPassword: Optional[str], bForceLoginOpt: int, bAutoReloginOpt: int, "
            "nLoginStateNotiSecondOpt: int) -> Tuple[int, int]: ...",
            "def GetData_UsingPhone(self) -> Any: ...",
            "def EventLogin(self, nResult: int, nSubResult: int, bstrPartnerAuthResult: "
            "Optional[str], bstrPartnerAuthErrMsg: Optional[str], nDataCnt: int, nDataKey: int) "
            "-> None: ...",
        ):
            self.assertIn(line, stub)
        self.assertEqual(146 + 51, stub.count("    def ") - 1)  # less __init__

    def run_mypy(self, *target):
        if self.mypy is None:
            self.skipTest("mypy is not installed (python3-mypy)")
        env = dict(os.environ, MYPYPATH=self.package_root)
        return subprocess.run(self.mypy + ["--strict", "--no-incremental", "--cache-dir",
                                           os.path.join(self.work.name, "mypy-cache"), *target],
                              capture_output=True, text=True, env=env, cwd=self.work.name)

    def test_the_example_type_checks(self):
        r = self.run_mypy(EXAMPLE)
        self.assertEqual(0, r.returncode, r.stdout + r.stderr)

    def test_the_package_and_the_ctypes_bindings_type_check(self):
        for target in (["-p", "zavcom"],
                       [os.path.join(os.path.dirname(PACKAGE_DIR), "drovel.py")],
                       [os.path.join(os.path.dirname(PACKAGE_DIR), "adrona.py")]):
            r = self.run_mypy(*target)
            self.assertEqual(0, r.returncode, r.stdout + r.stderr)

    def test_a_host_that_calls_wrongly_is_caught(self):
        path = os.path.join(self.work.name, "bad_host.py")
        with open(path, "w") as f:
            f.write(BAD_HOST)
        r = self.run_mypy(path)
        self.assertNotEqual(0, r.returncode, r.stdout)
        for needle in (
            'Argument 1 of "EventLogout" is incompatible with supertype',
            'Argument 1 to "SetUsingPhone" of "IZavAdi" has incompatible type "int"',
            'Unexpected keyword argument "bstrPhone" for "SetUsingPhone"',
            '"IZavAdi" has no attribute "Loginn"',
            'Incompatible types in assignment',
        ):
            self.assertIn(needle, r.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
