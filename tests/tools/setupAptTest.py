"""What tools/setup.sh gives apt and when: every name checked against the
system's sources before anything is installed (a missing one stops the
command in one line naming it and what needs it: apt-get would read it as a
pattern and install what matched), another apt's lock waited for with a line
saying so, and the guest's kernels fetched and unpacked into the build
folder, never installed. apt-get, apt-cache, dpkg-query, sudo and cmake are
stand-ins over a made-up system (its sources, what is installed, who holds
the lock) that write down what they were asked; the machine is not touched."""
import fcntl
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SETUP = os.path.join(ROOT, "tools", "setup.sh")
FETCH = os.path.join(ROOT, "vm", "image", "fetchKernel.sh")

# The stand-ins read the made-up system from $FAKE_SYSTEM (JSON) and log each
# call to $FAKE_LOG, one JSON list a line.
FAKE = r'''#!PYTHON
import json, os, re, shutil, sys
name = os.path.basename(sys.argv[0])
args = sys.argv[1:]
with open(os.environ["FAKE_SYSTEM"]) as f:
    system = json.load(f)
# The lists as an update brings them (a newer upload named).
if os.path.exists(os.environ["FAKE_SYSTEM"] + ".updated"):
    system.update(system.get("updated", {}))
with open(os.environ["FAKE_LOG"], "a") as log:
    log.write(json.dumps([name] + args) + "\n")
sources = system["sources"]  # name -> version
installed = system.get("installed", {})  # name -> [version, depends]
depends = system.get("depends", {})  # name -> its Depends in the sources

def brought(names):
    """What apt would install for NAMES: each with its dependencies, the
    first alternative of each, less what is installed."""
    found = []
    todo = [n.partition("=")[0] for n in names]
    while todo:
        name = todo.pop(0)
        if name in found or name in installed:
            continue
        found.append(name)
        for group in filter(None, depends.get(name, "").split(",")):
            todo.append(group.split("|")[0].split()[0])
    return found

def counter(key):
    """Counts down a number kept beside the system file: how many more
    times the lock is held."""
    path = os.environ["FAKE_SYSTEM"] + "." + key
    left = int(open(path).read()) if os.path.exists(path) else system.get(key, 0)
    if left > 0:
        open(path, "w").write(str(left - 1))
    return left > 0

if name == "apt-cache":
    words = [a for a in args if not a.startswith("-")]
    assert words[0] == "show", args
    for word in words[1:]:
        package, _, version = word.partition("=")
        if package in sources and version in ("", sources[package]):
            print("Package: %s\nVersion: %s" % (package, sources[package]))
            size, installed_size = system.get("sizes", {}).get(package, [100000, 100])
            print("Installed-Size: %d\nSize: %d" % (installed_size, size))
            if package in depends:
                print("Depends: " + depends[package])
            print()
        elif not version:
            # As apt does: a name it does not have is a pattern.
            for other in sources:
                if re.search(package, other):
                    print("Package: %s\nVersion: %s\n" % (other, sources[other]))
    sys.exit(0)
if name == "apt-get":
    words = [a for a in args if not a.startswith("-")]
    options = [a for a in args if a.startswith("-")]
    if "update" in words:
        if counter("lists_lock_held"):
            print("E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)", file=sys.stderr)
            print("E: Unable to lock directory /var/lib/apt/lists/", file=sys.stderr)
            sys.exit(100)
        open(os.environ["FAKE_SYSTEM"] + ".updated", "w").close()
        sys.exit(0)
    if "install" in words:
        names = words[words.index("install") + 1:]
        if "-s" in options:
            for package in brought(names):
                print("Inst %s (%s Debian:12/stable [amd64])" % (package, sources.get(package, "1")))
            sys.exit(0)
        with open(os.environ["FAKE_LOG"], "a") as log:
            log.write(json.dumps(["brought"] + brought(names)) + "\n")
        if system.get("dpkg_lock_held"):
            assert any(o.startswith("DPkg::Lock::Timeout=") for o in args), "install without a lock timeout"
            print("Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)...")
            print("Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)...")
        # As apt says it: what it adds, then each step.
        adds = brought(names)
        print("The following NEW packages will be installed:\n  " + " ".join(adds))
        print("0 upgraded, %d newly installed, 0 to remove and 0 not upgraded." % len(adds))
        for package in adds:
            print("Setting up %s (%s) ..." % (package, sources.get(package, "1")), flush=True)
            if system.get("install_waits"):
                # The rest only once the user has seen this much.
                import time
                seen = os.environ["FAKE_SYSTEM"] + ".seen"
                for _ in range(150):
                    if os.path.exists(seen):
                        break
                    time.sleep(0.1)
                else:
                    print("E: nobody saw the install's first step", file=sys.stderr)
                    sys.exit(100)
        sys.exit(0)
    if "download" in words:
        package, _, version = words[-1].partition("=")
        if package not in sources or version not in ("", sources[package]):
            print("E: Unable to locate package " + words[-1], file=sys.stderr)
            sys.exit(100)
        if system.get("gone", {}).get(package) == version:
            print("E: Failed to fetch http://deb.example.org/pool/main/l/%s_%s_amd64.deb  404  Not Found [IP: 192.0.2.1 80]"
                  % (package, version), file=sys.stderr)
            sys.exit(100)
        if package == system.get("download_hangs"):
            # A slow mirror: the caller is stopped with Ctrl-C meanwhile.
            open(os.environ["FAKE_SYSTEM"] + ".downloading", "w").close()
            import time
            time.sleep(60)
        if package not in system["debs"]:
            print("E: Failed to fetch " + words[-1] + "  Connection failed", file=sys.stderr)
            sys.exit(100)
        shutil.copy(system["debs"][package], os.getcwd())
        sys.exit(0)
    sys.exit(0)
if name == "dpkg-query":
    fmt = next((a.split("=", 1)[1] for a in args if a.startswith("-f=")), None)
    if fmt is None and "-f" in args:
        fmt = args[args.index("-f") + 1]
    package = args[-1]
    if package not in installed:
        print("dpkg-query: no packages found matching " + package, file=sys.stderr)
        sys.exit(1)
    version, depends = installed[package]
    sys.stdout.write(fmt.replace("${Status}", "install ok installed").replace("${Version}", version)
                     .replace("${Depends}", depends))
    sys.exit(0)
if name == "df":
    # A disk with that much free, else the machine's.
    if "free_kb" not in system:
        os.execv("/usr/bin/df", ["df"] + args)
    print("Filesystem     1024-blocks    Used Available Capacity Mounted on")
    print("/dev/small           204800  %7d %9d      90%% /" % (204800 - system["free_kb"], system["free_kb"]))
    sys.exit(0)
if name == "id":
    if args == ["-u"] and "uid" in system:
        print(system["uid"])
        sys.exit(0)
    os.execv("/usr/bin/id", ["id"] + args)
if name == "mv":
    # The new tree's move into place held up: the caller is stopped meanwhile.
    if system.get("mv_hangs") and ".fetch." in args[-2]:
        open(os.environ["FAKE_SYSTEM"] + ".moving", "w").close()
        import time
        time.sleep(system["mv_hangs"])
    os.execv("/usr/bin/mv", ["mv"] + args)
if name == "sudo":
    # As sudo decides (sudoers' defaults): the user's rules, each a list of
    # programs (or ALL), with and without a password. -v wants a password
    # unless every rule is NOPASSWD (verifypw=all), -l unless any is
    # (listpw=any), a command unless a NOPASSWD rule allows it. -n never
    # asks; without it the password is read from the controlling terminal,
    # once (the timestamp).
    rules = system.get("sudo_rules", {"nopasswd": ["ALL"]})
    nopasswd, passwd = rules.get("nopasswd", []), rules.get("passwd", [])
    flags = ""
    while args and args[0].startswith("-"):
        option = args.pop(0)
        if option == "--":
            break
        flags += option[1:]
    allows = lambda programs: "ALL" in programs or bool(args) and os.path.basename(args[0]) in programs
    if "v" in flags:
        wants_password, allowed = bool(passwd) or not nopasswd, bool(passwd or nopasswd)
    elif "l" in flags:
        wants_password, allowed = not nopasswd, allows(nopasswd) or allows(passwd)
    else:
        wants_password, allowed = not allows(nopasswd), allows(nopasswd) or allows(passwd)
    stamp = os.environ["FAKE_SYSTEM"] + ".sudo-timestamp"
    if wants_password and not os.path.exists(stamp):
        if "n" in flags:
            print("sudo: a password is required", file=sys.stderr)
            sys.exit(1)
        try:
            tty = open("/dev/tty", "w")
        except OSError:
            print("sudo: a terminal is required to read the password; either use the -S option to read from "
                  "standard input or configure an askpass helper", file=sys.stderr)
            sys.exit(1)
        tty.write("[sudo] password for someone: ")
        tty.close()
        with open(os.environ["FAKE_LOG"], "a") as log:
            log.write(json.dumps(["sudo-prompt"] + args) + "\n")
        if not rules.get("password_given", True):
            print("sudo: 3 incorrect password attempts", file=sys.stderr)
            sys.exit(1)
        open(stamp, "w").close()
    if not allowed:
        print("Sorry, user someone is not allowed to execute '%s' as root on vorlan-host." % " ".join(args),
              file=sys.stderr)
        sys.exit(1)
    if "l" in flags:
        print(shutil.which(args[0]) if args else "User someone may run commands on vorlan-host.")
        sys.exit(0)
    if "v" in flags:
        sys.exit(0)
    os.execvp(args[0], args)
if name == "cmake":
    if "-B" in args:
        os.makedirs(args[args.index("-B") + 1], exist_ok=True)
    sys.exit(0)
'''

# The kernels' packages as Debian 12 has them: 6.12's headers depend on
# their image, 6.1's do not.
DEPENDS_12 = {
    "linux-headers-amd64": "linux-headers-6.1.0-58-amd64 (= 6.1.194-1)",
    "linux-headers-6.1.0-58-amd64": "linux-headers-6.1.0-58-common (= 6.1.194-1), linux-kbuild-6.1 (>= 6.1.194-1), "
                                    "linux-compiler-gcc-12-x86",
    "linux-headers-6.12-amd64": "linux-headers-6.12.118+deb12-amd64 (= 6.12.118-1~deb12u1)",
    "linux-headers-6.12.118+deb12-amd64":
        "linux-base (>= 4.12~), linux-headers-6.12.118+deb12-common (= 6.12.118-1~deb12u1), "
        "linux-image-6.12.118+deb12-amd64 (= 6.12.118-1~deb12u1) | "
        "linux-image-6.12.118+deb12-amd64-unsigned (= 6.12.118-1~deb12u1), linux-kbuild-6.12.118+deb12, gcc-12",
    "linux-image-amd64": "linux-image-6.1.0-58-amd64 (= 6.1.194-1)",
    "linux-image-6.12-amd64": "linux-image-6.12.118+deb12-amd64 (= 6.12.118-1~deb12u1)",
    "linux-image-6.1.0-58-amd64": "linux-base, initramfs-tools",
    "linux-image-6.12.118+deb12-amd64": "linux-base, initramfs-tools",
}

DEBIAN_12 = {
    "cmake": "3.25.1-1", "make": "4.3-4.1", "g++": "4:12.2.0-3", "python3": "3.11.2-1+b1",
    "binutils": "2.40-2", "liblz4-dev": "1.9.4-1", "linux-kbuild-6.1": "6.1.194-1",
    "dh-dkms": "3.0.10-8+deb12u1", "qemu-system-x86": "1:7.2+dfsg-7", "busybox-static": "1:1.35.0-4",
    "cpio": "2.13+dfsg-7.1", "g++-multilib": "4:12.2.0-3", "sparse": "0.6.4-3",
    "linux-headers-amd64": "6.1.194-1", "linux-image-amd64": "6.1.194-1",
    "linux-headers-6.12-amd64": "6.12.118-1~deb12u1", "linux-image-6.12-amd64": "6.12.118-1~deb12u1",
    "linux-image-6.1.0-58-amd64": "6.1.194-1", "linux-image-6.12.118+deb12-amd64": "6.12.118-1~deb12u1",
    "libgtest-dev": "1.12.1-0.2", "libbenchmark-dev": "1.7.1-1", "zlib1g-dev": "1:1.2.13.dfsg-1",
    "clang": "1:14.0-55.7~deb12u1", "libclang-rt-dev": "1:14.0-55.7~deb12u1", "dkms": "3.0.10-8+deb12u1",
    "lintian": "2.116.3", "kmod": "30+20221128-1", "udev": "252.39-1~deb12u1", "debootstrap": "1.0.128+nmu2+deb12u2",
    "linux-headers-6.1.0-58-amd64": "6.1.194-1", "linux-headers-6.1.0-58-common": "6.1.194-1",
    "linux-compiler-gcc-12-x86": "6.1.194-1",
    "linux-headers-6.12.118+deb12-amd64": "6.12.118-1~deb12u1", "linux-headers-6.12.118+deb12-common": "6.12.118-1~deb12u1",
    "linux-kbuild-6.12.118+deb12": "6.12.118-1~deb12u1", "linux-base": "4.12.1~deb12u1", "gcc-12": "12.2.0-14",
    "initramfs-tools": "0.142",
}
# Debian 13 has no linux-kbuild-6.1, but names that the name matches as a
# pattern.
DEBIAN_13 = dict({k: v for k, v in DEBIAN_12.items() if "6.1" not in k and "6.12" not in k},
                 **{"linux-kbuild-6.12.57+deb13": "6.12.57-1", "linux-kbuild-6.12.48+deb13": "6.12.48-1",
                    "linux-headers-amd64": "6.12.57-1", "linux-image-amd64": "6.12.57-1"})

DEPENDS_13 = {
    "linux-headers-amd64": "linux-headers-6.12.57+deb13-amd64 (= 6.12.57-1)",
    "linux-headers-6.12.57+deb13-amd64": "linux-headers-6.12.57+deb13-common (= 6.12.57-1), "
                                         "linux-image-6.12.57+deb13-amd64 (= 6.12.57-1), linux-kbuild-6.12.57+deb13, gcc-14",
}
DEBIAN_13_KERNEL = dict(DEBIAN_13, **{"linux-headers-6.12.57+deb13-amd64": "6.12.57-1",
                                      "linux-headers-6.12.57+deb13-common": "6.12.57-1",
                                      "linux-image-6.12.57+deb13-amd64": "6.12.57-1", "gcc-14": "14.2.0-19"})

KERNELS = {
    "linux-headers-amd64": ["6.1.194-1", "linux-headers-6.1.0-58-amd64 (= 6.1.194-1)"],
    "linux-headers-6.1.0-58-amd64": ["6.1.194-1", "linux-headers-6.1.0-58-common (= 6.1.194-1), linux-kbuild-6.1 (>= 6.1.194-1)"],
    "linux-headers-6.12-amd64": ["6.12.118-1~deb12u1", "linux-headers-6.12.118+deb12-amd64 (= 6.12.118-1~deb12u1)"],
    "linux-headers-6.12.118+deb12-amd64": ["6.12.118-1~deb12u1", "linux-headers-6.12.118+deb12-common"],
}


def kept(kernels):
    """What a kernels' folder holds but the fetches' lock: the releases,
    and any scratch or tree moved aside that a fetch left."""
    return sorted(name for name in os.listdir(kernels) if name != ".lock")


class SetupAptTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.stubs = os.path.join(self.tmp.name, "stubs")
        os.makedirs(self.stubs)
        for name in ("apt-get", "apt-cache", "dpkg-query", "sudo", "cmake", "df", "id", "mv"):
            path = os.path.join(self.stubs, name)
            with open(path, "w") as stub:
                # This interpreter itself: a wrapper on the PATH (pyenv's)
                # would start a shell for each of the many calls.
                stub.write(FAKE.replace("PYTHON", sys.executable, 1))
            os.chmod(path, 0o755)
        self.log = os.path.join(self.tmp.name, "calls.log")
        self.build = os.path.join(self.tmp.name, "build")

    def setup_env(self, system, sudo=True):
        """The stand-ins' environment over the made-up system, written out;
        without sudo, the machine's programs but sudo."""
        path = os.path.join(self.tmp.name, "system.json")
        with open(path, "w") as f:
            json.dump(system, f)
        for left in glob.glob(path + ".*"):
            os.remove(left)
        folders = [self.stubs, "/usr/local/bin", "/usr/bin", "/bin"]
        if not sudo:
            folders = [os.path.join(self.tmp.name, "no-sudo")]
            if not os.path.isdir(folders[0]):
                os.makedirs(folders[0])
                for folder in (self.stubs, "/usr/local/bin", "/usr/bin", "/bin"):
                    for name in os.listdir(folder):
                        link = os.path.join(folders[0], name)
                        if name != "sudo" and not os.path.lexists(link):
                            os.symlink(os.path.join(folder, name), link)
        return {
            "PATH": ":".join(folders),
            "HOME": self.tmp.name, "LANG": "C.UTF-8",
            "FAKE_SYSTEM": path, "FAKE_LOG": self.log,
        }

    def run_setup(self, purpose, system, sudo=True, build=None, **environment):
        return subprocess.run(["bash", SETUP, purpose, build or self.build],
                              env=dict(self.setup_env(system, sudo), **environment),
                              capture_output=True, text=True, timeout=120)

    def made(self):
        """What the build folder holds but its lock (tools/buildLock.sh): a
        command that stopped before configuring leaves nothing else."""
        if not os.path.isdir(self.build):
            return []
        return sorted(name for name in os.listdir(self.build) if name != ".lock")

    def installs(self):
        """apt-get installs, not its simulations."""
        return [c for c in self.calls("apt-get", "install") if "-s" not in c]

    def calls(self, program, word=None):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            found = [json.loads(line) for line in f]
        return [c[1:] for c in found if c[0] == program and (word is None or word in c)]

    def make_deb(self, package, release):
        """A made-up image package: its vmlinuz, config and module lists."""
        tree = os.path.join(self.tmp.name, "deb-" + release)
        for folder in ("DEBIAN", "boot", os.path.join("lib", "modules", release, "kernel")):
            os.makedirs(os.path.join(tree, folder), exist_ok=True)
        with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
            f.write("Package: %s\nVersion: 1\nArchitecture: amd64\nMaintainer: nobody <nobody@example.org>\n"
                    "Description: made up\n" % package)
        for name in ("vmlinuz-" + release, "config-" + release):
            with open(os.path.join(tree, "boot", name), "w") as f:
                f.write(name)
        for name in ("modules.order", "modules.builtin", os.path.join("kernel", "big.ko")):
            with open(os.path.join(tree, "lib", "modules", release, name), "w") as f:
                f.write(name)
        return self.build_deb(package, tree)

    def build_deb(self, package, tree):
        deb = os.path.join(self.tmp.name, package + ".deb")
        subprocess.run(["dpkg-deb", "--root-owner-group", "-b", tree, deb], check=True, capture_output=True)
        return deb

    def make_headers_debs(self, release, common, kbuild):
        """Made-up headers packages as Debian lays them out: the release's
        tree including its common headers' Makefile by its installed path,
        its scripts and tools links into the kbuild."""
        debs = {}
        tree = os.path.join(self.tmp.name, "deb-linux-headers-" + release)
        src = os.path.join(tree, "usr", "src", "linux-headers-" + release)
        os.makedirs(os.path.join(tree, "DEBIAN"))
        os.makedirs(src)
        os.makedirs(os.path.join(tree, "lib", "modules", release))
        os.symlink("/usr/src/linux-headers-" + release, os.path.join(tree, "lib", "modules", release, "build"))
        with open(os.path.join(src, "Makefile"), "w") as f:
            f.write("include /usr/src/%s/Makefile\n" % common)
        for link in ("scripts", "tools"):
            os.symlink("../../lib/%s/%s" % (kbuild, link), os.path.join(src, link))
        debs["linux-headers-" + release] = tree
        tree = os.path.join(self.tmp.name, "deb-" + common)
        os.makedirs(os.path.join(tree, "DEBIAN"))
        os.makedirs(os.path.join(tree, "usr", "src", common))
        with open(os.path.join(tree, "usr", "src", common, "Makefile"), "w") as f:
            f.write("# the common headers' Makefile\n")
        debs[common] = tree
        for package, tree in debs.items():
            with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
                f.write("Package: %s\nVersion: 1\nArchitecture: amd64\nMaintainer: nobody <nobody@example.org>\n"
                        "Description: made up\n" % package)
            debs[package] = self.build_deb(package, tree)
        return debs

    def kernel_debs(self):
        debs = {"linux-image-6.1.0-58-amd64": self.make_deb("linux-image-6.1.0-58-amd64", "6.1.0-58-amd64"),
                "linux-image-6.12.118+deb12-amd64": self.make_deb("linux-image-6.12.118+deb12-amd64",
                                                                  "6.12.118+deb12-amd64")}
        debs.update(self.make_headers_debs("6.1.0-58-amd64", "linux-headers-6.1.0-58-common", "linux-kbuild-6.1"))
        debs.update(self.make_headers_debs("6.12.118+deb12-amd64", "linux-headers-6.12.118+deb12-common",
                                           "linux-kbuild-6.12.118+deb12"))
        return debs

    def test_a_name_missing_from_the_sources_stops_before_anything_is_installed(self):
        cases = [
            # (purpose, sources, the names said to be missing)
            ("package", DEBIAN_13, ["linux-kbuild-6.1"]),
            ("kernel", DEBIAN_13, ["linux-headers-6.12-amd64", "linux-image-6.12-amd64"]),
            ("run", dict(DEBIAN_12, **{"liblz4-dev": None}), ["liblz4-dev"]),
        ]
        for purpose, sources, missing in cases:
            with self.subTest(purpose=purpose, missing=missing):
                if os.path.exists(self.log):
                    os.remove(self.log)
                result = self.run_setup(purpose, {"sources": {k: v for k, v in sources.items() if v}})
                self.assertNotEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(self.installs(), [], result.stderr)
                self.assertEqual(self.calls("apt-get", "download"), [], result.stderr)
                lines = result.stderr.splitlines()
                for name in missing:
                    said = [l for l in lines if l.startswith("tools/setup.sh: " + name + " is not a package of this system's sources; needed by ")]
                    self.assertEqual(len(said), 1, result.stderr)
                    self.assertIn("(tools/packages.txt: ", said[0])
                self.assertIn("nothing was installed", lines[-1])
                if purpose in ("package", "kernel"):
                    self.assertIn("Debian 12", lines[-1])
                self.assertEqual(self.made(), [], "configured after a missing package")

    def test_only_checked_names_reach_apt_get_install(self):
        # The test build's packages: all but the commands this machine has.
        result = self.run_setup("test", {"sources": DEBIAN_12})
        installs = self.installs()
        self.assertEqual(len(installs), 1, result.stdout + result.stderr)
        names = installs[0][installs[0].index("--") + 1:]
        self.assertIn("linux-kbuild-6.1", names)
        shown = [c[-1] for c in self.calls("apt-cache", "show")]
        for name in names:
            self.assertIn(name, shown, "%s given to apt-get unchecked" % name)
        updates = [i for i, c in enumerate(self.calls("apt-get")) if "update" in c]
        self.assertTrue(updates and updates[0] < len(self.calls("apt-get")) - 1, "no update before the install")

    def test_on_debian_13_the_tests_get_what_it_has_and_skip_the_rest(self):
        # Debian 13 has neither Debian 12's kernels nor their 6.1 objtool:
        # the tests' set-up installs everything else, fetches no kernel
        # (its own 6.12 is not one the virtual machine boots), and leaves
        # the reasons for the entries that need them. The commands for
        # those stop, as before (the first test).
        for purpose in ("test", "sanitize"):
            with self.subTest(purpose=purpose):
                for leftover in (self.log, os.path.join(self.tmp.name, "system.json.seen")):
                    if os.path.exists(leftover):
                        os.remove(leftover)
                shutil.rmtree(self.build, ignore_errors=True)
                result = self.run_setup(purpose, {"sources": DEBIAN_13_KERNEL, "depends": DEPENDS_13})
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                said = [l for l in result.stdout.splitlines() if " lacks " in l]
                self.assertEqual(len(said), 1, result.stdout)
                lacking = "linux-headers-6.12-amd64 linux-image-6.12-amd64 linux-kbuild-6.1" if purpose == "test" \
                    else "linux-kbuild-6.1"
                self.assertIn("lacks %s, Debian 12's: the tests that need them skip" % lacking, said[0])
                self.assertEqual(result.stderr, "")
                installs = self.installs()
                self.assertEqual(len(installs), 1, result.stdout)
                names = installs[0][installs[0].index("--") + 1:]
                self.assertIn("libgtest-dev", names)
                for name in names:
                    self.assertFalse(name.startswith(("linux-", "gcc-14")), "%s installed for no kernel" % name)
                self.assertEqual(self.calls("apt-get", "download"), [])
                configure = [c for c in self.calls("cmake") if "-B" in c][0]
                reason = [o for o in configure if o.startswith("-DVORLAN_SHIPPED_OBJECT_UNAVAILABLE=")]
                self.assertEqual(len(reason), 1, configure)
                self.assertIn("has no linux-kbuild-6.1 (tools/packages.txt: package), whose objtool", reason[0])
                skip = subprocess.run([os.path.join(ROOT, "vm", "image", "kernelsSkip.sh"), self.build],
                                      capture_output=True, text=True)
                if purpose == "test":
                    self.assertEqual(skip.returncode, 0, skip.stderr)
                    self.assertIn("has no linux-headers-6.12-amd64 linux-image-6.12-amd64 (tools/packages.txt: kernel): "
                                  "the virtual machine boots Debian 12's", skip.stdout)
                else:
                    # No kernel is wanted there: no reason left either.
                    self.assertFalse(os.path.exists(os.path.join(self.build, "kernels.unavailable")))

    def test_apt_speaks_for_itself_while_it_installs(self):
        # What apt adds and each step, on the screen as it goes (the
        # stand-in goes on only once its first step was seen), and its
        # waits for dpkg's lock as one line of ours.
        system = {"sources": DEBIAN_12, "dpkg_lock_held": True, "install_waits": True}
        env = self.setup_env(system)
        setup = subprocess.Popen(["bash", SETUP, "run", self.build], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        shown = []
        for line in setup.stdout:
            shown.append(line)
            if line.startswith("Setting up "):
                open(env["FAKE_SYSTEM"] + ".seen", "w").close()
                break
        out, err = setup.communicate(timeout=120)
        out = "".join(shown) + out
        self.assertEqual(setup.returncode, 0, out + err)
        names = self.installs()[0][self.installs()[0].index("--") + 1:]
        self.assertIn("The following NEW packages will be installed:\n  " + " ".join(names), out)
        self.assertEqual(len([l for l in out.splitlines() if l.startswith("Setting up ")]), len(names), out)
        waits = [l for l in err.splitlines() if "dpkg's lock" in l]
        self.assertEqual(len(waits), 1, err)
        self.assertNotIn("Waiting for cache lock", out + err)

    def test_the_lock_wait_is_a_time(self):
        # Seconds, or with s, m or h; anything else stops the command before
        # it asks apt anything, in one line.
        for given, seconds in (("90", 90), ("2m", 120), ("1h", 3600), ("45s", 45), ("08", 8), (None, 900)):
            with self.subTest(given=given):
                if os.path.exists(self.log):
                    os.remove(self.log)
                wait = {} if given is None else {"VORLAN_APT_LOCK_WAIT": given}
                lock = os.path.join(self.tmp.name, "system.json.lists_lock_held")
                if os.path.exists(lock):
                    os.remove(lock)
                result = self.run_setup("run", {"sources": DEBIAN_12, "lists_lock_held": 1}, **wait)
                self.assertEqual(result.returncode, 0, result.stderr)
                waits = [l for l in result.stderr.splitlines() if "waiting up to" in l]
                self.assertEqual(len(waits), 1, result.stderr)
                self.assertIn("waiting up to %d s " % seconds, waits[0])
                self.assertNotIn("base", result.stderr)
        for given in ("2x", "-5", "1.5m", "15 m", "m"):
            with self.subTest(given=given):
                if os.path.exists(self.log):
                    os.remove(self.log)
                result = self.run_setup("run", {"sources": DEBIAN_12}, VORLAN_APT_LOCK_WAIT=given)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stderr.splitlines(),
                                 ["tools/setup.sh: VORLAN_APT_LOCK_WAIT is '%s', which is no time to wait for another "
                                  "package manager's lock: give seconds (900) or a number with s, m or h (15m)" % given])
                self.assertEqual(self.calls("apt-get") + self.calls("apt-cache") + self.calls("sudo"), [])

    def run_at_terminal(self, purpose, system):
        """tools/setup.sh with a terminal of its own as its controlling one
        (sudo reads a password there), as at a user's shell."""
        main, terminal = os.openpty()
        self.addCleanup(os.close, main)
        try:
            return subprocess.run(["setsid", "--ctty", "bash", SETUP, purpose, self.build],
                                  env=self.setup_env(system), stdin=terminal, capture_output=True, text=True,
                                  timeout=120)
        finally:
            os.close(terminal)

    def test_sudo_is_asked_about_apt_get_as_it_will_run_it(self):
        # sudo's answer for apt-get, whatever it would answer for `sudo -v`:
        # a NOPASSWD rule beside group sudo's password rule (-v wants the
        # password, apt-get does not), Debian's cloud images' first user,
        # a password asked for at a terminal only, after a line saying why.
        group_sudo = ["ALL"]
        cases = [
            # (who, sudo's rules, at a terminal, status, what sudo ran, prompts, the line said)
            ("NOPASSWD for apt-get, in group sudo", {"nopasswd": ["apt-get"], "passwd": group_sudo}, False, 0,
             ["-n", "--", "apt-get"], 0, None),
            ("the cloud image's first user", {"nopasswd": ["ALL"], "passwd": group_sudo}, False, 0,
             ["-n", "--", "env", "DEBIAN_FRONTEND=noninteractive", "apt-get"], 0, None),
            ("the cloud image's first user, at a terminal", {"nopasswd": ["ALL"], "passwd": group_sudo}, True, 0,
             ["-n", "--", "env", "DEBIAN_FRONTEND=noninteractive", "apt-get"], 0, None),
            ("a password rule, at a terminal", {"passwd": group_sudo}, True, 0,
             ["--", "env", "DEBIAN_FRONTEND=noninteractive", "apt-get"], 1,
             r"^tools/setup\.sh: sudo asks for your password, to run apt-get as root \(missing packages: liblz4-dev\)$"),
            ("a password rule, no terminal", {"passwd": group_sudo}, False, 1, None, 0,
             r"^tools/setup\.sh: missing packages: liblz4-dev; you are not root and sudo does not let you run apt-get "
             r"as root without a password \(sudo -n apt-get\), which there is no terminal to ask for: have an "
             r"administrator run, as root: apt-get update && apt-get install liblz4-dev \(or run this at a terminal\)$"),
            ("a password rule, the password not given", {"passwd": group_sudo, "password_given": False}, True, 1, None, 1,
             r"^tools/setup\.sh: missing packages: liblz4-dev; you are not root and sudo did not let you run apt-get "
             r"as root: have an administrator run, as root: apt-get update && apt-get install liblz4-dev"),
            ("not in sudoers, at a terminal", {}, True, 1, None, 1, r"sudo did not let you run apt-get as root"),
            ("no sudo", None, False, 1, None, 0,
             r"^tools/setup\.sh: missing packages: liblz4-dev; you are not root and there is no sudo: as root, run: "
             r"apt-get update && apt-get install liblz4-dev$"),
        ]
        installed = {k: [v, ""] for k, v in DEBIAN_12.items() if k != "liblz4-dev"}
        for who, rules, terminal, status, ran, prompts, said in cases:
            with self.subTest(who=who):
                for left in (self.build, self.log):
                    shutil.rmtree(left, ignore_errors=True) if os.path.isdir(left) else \
                        os.path.exists(left) and os.remove(left)
                system = {"sources": DEBIAN_12, "installed": installed, "uid": 1000, "sudo_rules": rules}
                if terminal:
                    result = self.run_at_terminal("run", system)
                else:
                    result = self.run_setup("run", system, sudo=rules is not None)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertNotIn("unbound variable", result.stderr)
                self.assertEqual([c for c in self.calls("sudo") if "-v" in c], [], "asked sudo -v")
                self.assertEqual(len(self.calls("sudo-prompt")), prompts, result.stderr)
                lines = [l for l in result.stderr.splitlines() if l.startswith("tools/setup.sh: ") and "sudo" in l]
                self.assertEqual(len([l for l in lines if "you are not root" in l]), status, result.stderr)
                if said:
                    self.assertRegex(lines[-1], said)
                if ran:
                    runs = [c for c in self.calls("sudo") if "--version" not in c]
                    self.assertEqual([c[:len(ran)] for c in runs], [ran, ran], runs)
                    self.assertEqual(len(self.installs()), 1)
                else:
                    self.assertEqual(self.calls("apt-get", "update") + self.installs(), [])
                    self.assertEqual(self.made(), [])

    def test_every_refusal_is_one_line_of_its_own(self):
        # Each place the set-up needs root, for a user sudo will not let
        # run apt-get (no terminal to ask a password at) and for one with no
        # sudo: the command's own line, never bash's.
        lists_old = self.kernel_system(gone={"linux-image-6.1.0-58-amd64": "6.1.194-1"})
        name_unknown = dict(lists_old, gone={}, updated={"sources": DEBIAN_12},
                            sources={k: v for k, v in DEBIAN_12.items() if k != "linux-headers-6.12-amd64"})
        missing = {"sources": DEBIAN_12, "installed": {k: [v, ""] for k, v in DEBIAN_12.items() if k != "liblz4-dev"}}
        for where, purpose, system, what in (
                ("a package missing", "run", missing, "missing packages: liblz4-dev"),
                ("a name the lists do not have yet", "kernel", name_unknown,
                 "checking linux-headers-6.12-amd64 in the system's sources needs package lists brought up to date"),
                ("lists older than the mirror", "kernel", lists_old, "this machine's package lists are older than its mirror")):
            for who, rules in (("sudo wants a password", {"passwd": ["ALL"]}), ("no sudo", None)):
                with self.subTest(where=where, who=who):
                    for left in (self.build, self.log):
                        shutil.rmtree(left, ignore_errors=True) if os.path.isdir(left) else \
                            os.path.exists(left) and os.remove(left)
                    result = self.run_setup(purpose, dict(system, uid=1000, sudo_rules=rules), sudo=rules is not None)
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    refusals = [l for l in result.stderr.splitlines() if "you are not root" in l]
                    self.assertEqual(len(refusals), 1, result.stderr)
                    self.assertTrue(refusals[0].startswith("tools/setup.sh: "), refusals[0])
                    if rules is not None:
                        self.assertIn(what, refusals[0])
                    self.assertIn("as root", refusals[0])
                    # bash's own words: "tools/setup.sh: line 228: $2: unbound variable".
                    self.assertNotRegex(result.stderr, r": line [0-9]+: ")
                    self.assertEqual(self.calls("apt-get", "update") + self.installs(), [])

    def test_a_build_folder_that_cannot_be_written_stops_first(self):
        # In a read-only folder (a mount, which stops root too), or where a
        # file is in the way: one line, before apt is asked anything.
        parent = os.path.join(self.tmp.name, "parent")
        os.makedirs(parent)
        blocked = os.path.join(self.tmp.name, "a-file")
        open(blocked, "w").close()
        env = self.setup_env({"sources": DEBIAN_12})
        for case, build in (("read-only", os.path.join(parent, "build")), ("a file", os.path.join(blocked, "build"))):
            with self.subTest(case=case):
                command = ["bash", SETUP, "run", build]
                if case == "read-only":
                    if os.getuid() != 0:
                        os.chmod(parent, 0o555)
                        self.addCleanup(os.chmod, parent, 0o755)
                    elif subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode == 0:
                        command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                   'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"',
                                   "-", parent] + command
                    else:
                        continue
                result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertRegex(result.stderr, r"^tools/setup\.sh: %s cannot be written to \(.*\): give a build folder "
                                                r"you can write to\n$" % build)
                self.assertEqual(self.calls("apt-get") + self.calls("apt-cache"), [])

    def test_another_apts_lock_is_waited_for(self):
        # The lists' lock held through the first update, dpkg's through the
        # install: both waited for, each said once, and the command goes on.
        result = self.run_setup("run", {"sources": DEBIAN_12, "lists_lock_held": 1, "dpkg_lock_held": True})
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        waits = [l for l in result.stderr.splitlines() if "waiting up to" in l]
        self.assertEqual(len(waits), 2, result.stderr)
        self.assertIn("/var/lib/apt/lists/lock", waits[0])
        self.assertIn("/var/lib/dpkg/lock-frontend", waits[1])
        self.assertEqual(len(self.calls("apt-get", "update")), 2)
        install = self.installs()
        self.assertEqual(len(install), 1)
        self.assertTrue(any(o.startswith("DPkg::Lock::Timeout=") for o in install[0]), install)

    def test_the_guests_kernels_are_fetched_into_the_build_folder_not_installed(self):
        # A machine with none of the kernels' packages: Debian 12's 6.12
        # headers depend on their image, so installing them would put a
        # kernel into /boot. Images and headers are fetched, and only what
        # the headers need besides (kbuild, compiler) installed.
        debs = self.kernel_debs()
        installed = {k: [v, ""] for k, v in DEBIAN_12.items() if "linux-" not in k and k != "gcc-12"}
        system = {"sources": DEBIAN_12, "depends": DEPENDS_12, "installed": installed, "debs": debs}
        result = self.run_setup("kernel", system)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(len(self.installs()), 1, result.stdout + result.stderr)
        install = self.installs()[0]
        self.assertEqual(sorted(install[install.index("--") + 1:]),
                         sorted(["gcc-12", "linux-base", "linux-compiler-gcc-12-x86", "linux-kbuild-6.1=6.1.194-1",
                                 "linux-kbuild-6.12.118+deb12=6.12.118-1~deb12u1"]))
        brought = [name for call in self.calls("brought") for name in call]
        self.assertEqual([n for n in brought if n.startswith(("linux-image-", "linux-headers-"))], [], brought)
        # Each release's own upload, by exact name and version, as the user.
        self.assertEqual(sorted(c[-1] for c in self.calls("apt-get", "download")),
                         ["linux-headers-6.1.0-58-amd64=6.1.194-1", "linux-headers-6.1.0-58-common=6.1.194-1",
                          "linux-headers-6.12.118+deb12-amd64=6.12.118-1~deb12u1",
                          "linux-headers-6.12.118+deb12-common=6.12.118-1~deb12u1",
                          "linux-image-6.1.0-58-amd64=6.1.194-1",
                          "linux-image-6.12.118+deb12-amd64=6.12.118-1~deb12u1"])
        for release, common, kbuild in (("6.1.0-58-amd64", "linux-headers-6.1.0-58-common", "linux-kbuild-6.1"),
                                        ("6.12.118+deb12-amd64", "linux-headers-6.12.118+deb12-common",
                                         "linux-kbuild-6.12.118+deb12")):
            with self.subTest(release=release):
                tree = os.path.join(self.build, "kernels", release)
                self.assertTrue(os.path.isfile(os.path.join(tree, "boot", "vmlinuz-" + release)), result.stdout)
                self.assertTrue(os.path.isfile(os.path.join(tree, "lib", "modules", release, "modules.order")))
                self.assertFalse(os.path.exists(os.path.join(tree, "lib", "modules", release, "kernel")),
                                 "the image's modules were unpacked too")
                self.assertFalse(os.path.lexists(os.path.join(tree, "lib", "modules", release, "build")),
                                 "a link to the machine's /usr/src was unpacked")
                headers = os.path.join(tree, "usr", "src", "linux-headers-" + release)
                # The unpacked common headers' Makefile, wherever the build
                # folder is, not the machine's /usr/src.
                with open(os.path.join(headers, "Makefile")) as f:
                    makefile = f.read()
                self.assertNotIn("/usr/src", makefile)
                # What it includes, as make reads it there.
                with open(os.path.join(headers, "probe.mk"), "w") as f:
                    f.write(makefile.replace("include ", "common := ") + "shown:\n\t@echo $(common)\n")
                included = subprocess.run(["make", "-s", "-C", headers, "-f", "probe.mk", "shown"],
                                          capture_output=True, text=True).stdout.strip()
                self.assertEqual(os.path.realpath(included),
                                 os.path.join(os.path.realpath(tree), "usr", "src", common, "Makefile"))
                self.assertEqual(os.readlink(os.path.join(tree, "usr", "lib", kbuild)), "/usr/lib/" + kbuild)
                self.assertEqual(os.path.realpath(os.path.join(headers, "scripts")),
                                 os.path.realpath(os.path.join("/usr/lib", kbuild, "scripts")))
        self.assertEqual(kept(os.path.join(self.build, "kernels")), ["6.1.0-58-amd64", "6.12.118+deb12-amd64"])
        # Root (sudo, for a user who is not root) only for the lists and the
        # install, never for a download.
        self.assertEqual([c for c in self.calls("sudo") if "download" in c], [])
        # Once there, with what the headers need installed, not fetched
        # again and no root asked for: every boot of tools/vm.sh runs this.
        for name in install[install.index("--") + 1:]:
            installed[name.partition("=")[0]] = [name.partition("=")[2] or "1", ""]
        before = len(self.calls("apt-get"))
        sudo_before = len(self.calls("sudo"))
        result = self.run_setup("kernel", dict(system, installed=installed))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(self.calls("apt-get")), before)
        self.assertEqual(len(self.calls("sudo")), sudo_before)

    def test_a_fetch_that_fails_or_is_stopped_leaves_only_whole_kernels(self):
        # 6.12's common headers fail to download, or the download is
        # stopped with Ctrl-C: 6.1, fetched before it, stays; nothing
        # half-unpacked is left in the build folder for the next run.
        common = "linux-headers-6.12.118+deb12-common"
        every_deb = self.kernel_debs()
        for stop in ("a failed download", "Ctrl-C"):
            with self.subTest(stop=stop):
                if os.path.exists(self.build):
                    shutil.rmtree(self.build)
                debs = dict(every_deb)
                installed = {k: [v, ""] for k, v in DEBIAN_12.items() if "linux-" not in k and k != "gcc-12"}
                system = {"sources": DEBIAN_12, "depends": DEPENDS_12, "installed": installed, "debs": debs}
                if stop == "Ctrl-C":
                    system["download_hangs"] = common
                else:
                    del debs[common]
                env = self.setup_env(system)
                path = env["FAKE_SYSTEM"]
                setup = subprocess.Popen(["bash", SETUP, "kernel", self.build], env=env, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True, start_new_session=True)
                if stop == "Ctrl-C":
                    for _ in range(600):
                        if os.path.exists(path + ".downloading") or setup.poll() is not None:
                            break
                        time.sleep(0.1)
                    # As a terminal sends it: to the whole foreground group.
                    os.killpg(setup.pid, signal.SIGINT)
                out, err = setup.communicate(timeout=120)
                self.assertNotEqual(setup.returncode, 0, out + err)
                kernels = os.path.join(self.build, "kernels")
                self.assertEqual(kept(kernels), ["6.1.0-58-amd64"], out + err)
                self.assertTrue(os.path.isfile(os.path.join(kernels, "6.1.0-58-amd64", "version")))

    def kernel_system(self, **more):
        """Debian 12 with everything but the kernels' trees installed."""
        installed = {k: [v, ""] for k, v in DEBIAN_12.items() if "linux-image" not in k and "linux-headers" not in k}
        return dict({"sources": DEBIAN_12, "depends": DEPENDS_12, "installed": installed, "debs": self.kernel_debs()},
                    **more)

    def test_lists_older_than_the_mirror_are_brought_up_to_date_once(self):
        # The lists name 6.1.0-58 at 6.1.194-1, which the mirror has
        # replaced with 6.1.0-59 at 6.1.195-1.
        system = self.kernel_system(gone={"linux-image-6.1.0-58-amd64": "6.1.194-1"})
        updated = json.loads(json.dumps({k: system[k] for k in ("sources", "depends")})
                             .replace("6.1.0-58", "6.1.0-59").replace("6.1.194-1", "6.1.195-1"))
        system["updated"] = updated
        system["debs"].update({"linux-image-6.1.0-59-amd64": self.make_deb("linux-image-6.1.0-59-amd64", "6.1.0-59-amd64")})
        system["debs"].update(self.make_headers_debs("6.1.0-59-amd64", "linux-headers-6.1.0-59-common", "linux-kbuild-6.1"))
        cases = [
            # (who, what it ends with, its status)
            ("root", "6.1.0-59-amd64", 0),
            ("a user without sudo", None, 1),
            # The mirror behind its own lists: brought up to date once only.
            ("root, the lists ahead of the mirror", None, 1),
        ]
        for who, release, status in cases:
            with self.subTest(who=who):
                for left in (self.build, self.log):
                    if os.path.isdir(left):
                        shutil.rmtree(left)
                    elif os.path.exists(left):
                        os.remove(left)
                if who == "root":
                    result = self.run_setup("kernel", system)
                elif who == "a user without sudo":
                    result = self.run_setup("kernel", dict(system, uid=1000), sudo=False)
                else:
                    result = self.run_setup("kernel", dict(system, updated={}))
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                said = [l for l in (result.stdout + result.stderr).splitlines() if "older than" in l]
                updates = self.calls("apt-get", "update")
                if release:
                    self.assertEqual(len(updates), 1, result.stderr)
                    self.assertIn(release, kept(os.path.join(self.build, "kernels")))
                    # The newer upload's kbuild, checked and installed.
                    self.assertIn("linux-kbuild-6.1=6.1.195-1", [n for c in self.installs() for n in c])
                    self.assertEqual(len(said), 2, said)
                elif who == "a user without sudo":
                    self.assertEqual(updates, [])
                    self.assertIn("sudo apt-get update", said[-1])
                else:
                    self.assertEqual(len(updates), 1, result.stderr)
                    self.assertIn("even with the package lists just brought up to date", result.stderr.splitlines()[-1])
                if not release:
                    self.assertNotIn("6.1.0-58-amd64", kept(os.path.join(self.build, "kernels")))

    def test_a_full_disk_is_said_before_anything_is_downloaded(self):
        # 6.1's real sizes: its peak does not fit in 100 MB.
        sizes = {"linux-image-6.1.0-58-amd64": [70749784, 401141], "linux-headers-6.1.0-58-amd64": [1935164, 4243],
                 "linux-headers-6.1.0-58-common": [10633492, 57318]}
        result = self.run_setup("kernel", self.kernel_system(sizes=sizes, free_kb=100 * 1024))
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(self.calls("apt-get", "download"), [])
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertRegex(lines[0], r"fetching 6\.1\.0-58-amd64 needs 106 MB free in .* it has 100 MB: nothing was fetched")

    def test_a_path_kbuild_cannot_take_is_said_before_anything_is_done(self):
        # tools/run.sh builds no module: it works there.
        system = self.kernel_system()
        for purpose, status in (("kernel", 1), ("test", 1), ("run", 0)):
            with self.subTest(purpose=purpose):
                if os.path.exists(self.log):
                    os.remove(self.log)
                build = os.path.join(self.tmp.name, "a clone", "build")
                result = self.run_setup(purpose, system, build=build)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                if status:
                    self.assertEqual(result.stderr.splitlines(), [
                        "tools/setup.sh: the kernel's build cannot take the path %s: it holds a space; clone the tree "
                        "where its path has none of them (tools/test.sh and tools/run.sh --kernel build in the clone's "
                        "build/), or give tools/vm.sh and tools/modules.sh a build folder elsewhere "
                        "(VORLAN_BUILD_DIR=/elsewhere/build tools/vm.sh; tools/modules.sh [--kernel K] /elsewhere/build)"
                        % build])
                    self.assertEqual(self.calls("apt-get") + self.calls("cmake"), [])
                    self.assertFalse(os.path.exists(build))

    def fetch(self, env):
        return subprocess.Popen([FETCH, os.path.join(self.build, "kernels"), "6.1.0-58-amd64", "6.1.194-1",
                                 "linux-headers-6.1.0-58-common"], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, start_new_session=True)

    def older_version(self, release="6.1.0-58-amd64", version="6.1.193-1"):
        """A whole tree of RELEASE at VERSION, with a file the new one lacks."""
        tree = os.path.join(self.build, "kernels", release)
        for folder in ("boot", os.path.join("usr", "src", "linux-headers-" + release)):
            os.makedirs(os.path.join(tree, folder))
        for name in ("boot/vmlinuz-" + release, "usr/src/linux-headers-%s/Makefile" % release, "old-only"):
            open(os.path.join(tree, name), "w").close()
        with open(os.path.join(tree, "version"), "w") as f:
            f.write(version + "\n")
        return tree

    def assert_whole(self, version, out=""):
        kernels = os.path.join(self.build, "kernels")
        self.assertEqual(kept(kernels), ["6.1.0-58-amd64"], out)
        tree = os.path.join(kernels, "6.1.0-58-amd64")
        with open(os.path.join(tree, "version")) as f:
            self.assertEqual(f.read().strip(), version, out)
        self.assertEqual(sorted(os.listdir(tree)), ["boot", "lib", "usr", "version"] if version == "6.1.194-1"
                         else ["boot", "old-only", "usr", "version"], out)

    def test_a_release_is_replaced_whole_or_not_at_all(self):
        system = self.kernel_system()
        with self.subTest(case="two fetches at once over an older version"):
            self.older_version()
            env = self.setup_env(system)
            fetches = [self.fetch(env), self.fetch(env)]
            said = [f.communicate(timeout=120) for f in fetches]
            self.assertEqual([f.returncode for f in fetches], [0, 0], said)
            self.assert_whole("6.1.194-1", said)
            self.assertEqual(len(self.calls("apt-get", "download")), 3)
        for stop in (signal.SIGINT, signal.SIGKILL):
            with self.subTest(case="stopped while the new tree moves in", stop=stop):
                shutil.rmtree(self.build)
                self.older_version()
                env = self.setup_env(dict(system, mv_hangs=2))
                fetch = self.fetch(env)
                for _ in range(600):
                    if os.path.exists(env["FAKE_SYSTEM"] + ".moving") or fetch.poll() is not None:
                        break
                    time.sleep(0.1)
                os.killpg(fetch.pid, stop)
                out, err = fetch.communicate(timeout=120)
                if stop == signal.SIGINT:
                    # The two renames are not split: the new tree is in.
                    self.assertEqual(fetch.returncode, 0, out + err)
                    self.assert_whole("6.1.194-1", out + err)
                    continue
                # Killed between them: the next fetch puts the old one back,
                # even when its own download then fails.
                self.assertNotIn("6.1.0-58-amd64", kept(os.path.join(self.build, "kernels")))
                failing = dict(system, debs={})
                fetch = self.fetch(self.setup_env(failing))
                out, err = fetch.communicate(timeout=120)
                self.assertEqual(fetch.returncode, 1, out + err)
                self.assertIn("put back", err)
                self.assert_whole("6.1.193-1", out + err)
                fetch = self.fetch(self.setup_env(system))
                out, err = fetch.communicate(timeout=120)
                self.assertEqual(fetch.returncode, 0, out + err)
                self.assert_whole("6.1.194-1", out + err)

    def test_a_newer_release_removes_the_older_one_of_its_series(self):
        # 6.1.0-57 and its modules' build go with 6.1.0-58's fetch, unless a
        # run uses it; 6.12's release is another series and stays.
        older = self.older_version("6.1.0-57-amd64", "6.1.190-1")
        other = self.older_version("6.12.118+deb12-amd64", "6.12.118-1~deb12u1")
        modules = os.path.join(self.build, "kernel", "6.1.0-57-amd64")
        os.makedirs(modules)
        env = self.setup_env(self.kernel_system())
        with open(os.path.join(older, "version")) as in_use:
            fcntl.flock(in_use, fcntl.LOCK_SH)
            out, err = self.fetch(env).communicate(timeout=120)
            self.assertIn("kept %s, older than 6.1.0-58-amd64: another run uses it" % older, err)
            self.assertTrue(os.path.isdir(older))
        out, err = self.fetch(env).communicate(timeout=120)
        self.assertIn("removed 6.1.0-57-amd64", out)
        self.assertFalse(os.path.exists(older) or os.path.exists(modules))
        self.assertEqual(kept(os.path.join(self.build, "kernels")), ["6.1.0-58-amd64", "6.12.118+deb12-amd64"])
        self.assertTrue(os.path.exists(os.path.join(other, "old-only")))

    def test_an_install_that_would_bring_a_kernel_image_stops_before_anything_is_installed(self):
        cases = [
            # (purpose, what a package needs besides, the package, the image it brings)
            # Debian 13's dkms recommends linux-headers-amd64, there 6.12's.
            ("test", {"dh-dkms": "dkms", "dkms": "linux-headers-6.12-amd64"}, "dh-dkms",
             "linux-image-6.12.118+deb12-amd64"),
            ("run", {"liblz4-dev": "liblz4-1, linux-image-amd64"}, "liblz4-dev",
             "linux-image-6.1.0-58-amd64 linux-image-amd64"),
        ]
        for purpose, depends, package, image in cases:
            with self.subTest(purpose=purpose, package=package):
                if os.path.exists(self.log):
                    os.remove(self.log)
                system = {"sources": DEBIAN_12, "depends": dict(DEPENDS_12, **depends)}
                result = self.run_setup(purpose, system)
                self.assertNotEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(self.installs(), [], result.stderr)
                self.assertEqual(self.calls("apt-get", "download"), [], result.stderr)
                said = [l for l in result.stderr.splitlines() if "would install the kernel" in l]
                self.assertEqual(said, ["tools/setup.sh: installing %s would install the kernel %s into /boot: "
                                        "nothing was installed (tools/packages.txt)" % (package, image)],
                                 result.stderr)
                self.assertEqual(self.made(), [], "configured after a refused install")


if __name__ == "__main__":
    unittest.main()
