"""An option given without its value, last on the line: each command says
so in its own words and stops before anything is done, never in bash's
("line 61: $2: unbound variable")."""
import os
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


class OptionValuesTest(unittest.TestCase):
    def test_an_option_without_its_value_is_said_in_the_commands_words(self):
        cases = [
            # (command, its arguments, the line)
            ("tools/run.sh", ["--kernel", "--variant"],
             "usage: tools/run.sh --kernel [6.1|6.12|RELEASE|IMAGE] [--variant lark|wren] [--debug]"),
            ("tools/run.sh", ["--kernel", "6.12", "--debug", "--variant"],
             "usage: tools/run.sh --kernel [6.1|6.12|RELEASE|IMAGE] [--variant lark|wren] [--debug]"),
        ] + [("tools/vm.sh", [option], "tools/vm.sh: %s takes a value (--help)" % option)
             for option in ("--kernel", "--variant", "--boards", "--timeout", "--console")] + [
            ("tools/modules.sh", ["--kernel"], "modules: --kernel takes a kernel"),
        ] + [("tools/debugkernel.sh", [option], "debugkernel: %s takes a value (--help)" % option)
             for option in ("--jobs", "--variant", "--parts", "--at-once", "--boards", "--tag")]
        with tempfile.TemporaryDirectory() as scratch:
            build = os.path.join(scratch, "build")
            for command, arguments, line in cases:
                with self.subTest(command=command, arguments=arguments):
                    result = subprocess.run([os.path.join(ROOT, command)] + arguments, capture_output=True, text=True,
                                            env=dict(os.environ, VORLAN_BUILD_DIR=build), timeout=60)
                    self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                    self.assertEqual(result.stderr, line + "\n")
                    self.assertFalse(os.path.exists(build))


if __name__ == "__main__":
    unittest.main()
