"""The stand-ins the tests of tools/setup.sh and vm/image/fetchKernel.sh
run them against (tests/tools/setupApt*Test.py): apt-get, apt-cache,
dpkg-query, sudo, cmake, df, id, mv and readelf over a made-up system (its
sources, what is installed, what conflicts with what, who holds the lock,
sudo's rules) that write down what they were asked; the machine is not touched. AptStandIns is their TestCase:
the stand-ins written out, the made-up systems (Debian 12's and 13's
sources, their kernels' packages) and what the stand-ins were asked."""
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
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
conflicts = system.get("conflicts", {})  # name -> the installed packages it would remove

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
        removed = sorted({r for p in brought(names) for r in conflicts.get(p, []) if r in installed})
        if removed and "--no-remove" in options:
            # As apt says it, and before any change.
            print("The following packages will be REMOVED:\n  " + " ".join(removed))
            print("E: Packages need to be removed but remove is disabled.", file=sys.stderr)
            sys.exit(100)
        if "-s" in options:
            for package in removed:
                print("Remv %s [%s]" % (package, installed[package][0]))
            for package in brought(names):
                print("Inst %s (%s Debian:12/stable [amd64])" % (package, sources.get(package, "1")))
            sys.exit(0)
        if removed:
            with open(os.environ["FAKE_LOG"], "a") as log:
                log.write(json.dumps(["removed"] + removed) + "\n")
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
        if counter("lists_change_at_download"):
            # Another apt-get update brings the lists up to date (or, the
            # next time, back) just before this download: they no longer
            # name what the caller read from them.
            flag = os.environ["FAKE_SYSTEM"] + ".updated"
            if os.path.exists(flag):
                os.remove(flag)
            else:
                open(flag, "w").close()
            print("E: Unable to locate package " + words[-1], file=sys.stderr)
            sys.exit(100)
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
    if args == ["-nG"] and "groups" in system:
        print(" ".join(system["groups"]))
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
if name == "readelf":
    # The made-up programs: a static one says so in its text; the
    # machine's own are read as they are.
    path = args[-1]
    try:
        made_up = b"made-up program" in open(path, "rb").read(200)
    except OSError:
        made_up = False
    if not made_up:
        os.execv("/usr/bin/readelf", ["readelf"] + args)
    if "-l" in args and b"static" not in open(path, "rb").read(200):
        print("      [Requesting program interpreter: /lib64/ld-linux-x86-64.so.2]\n  INTERP")
    sys.exit(0)
if name == "sleep":
    # The made-up locks are let go by a count of tries, not by time: a
    # pause between tries only lengthens the test.
    sys.exit(0)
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
    "libgtest-dev": "1.12.1-0.2", "libbenchmark-dev": "1.7.1-1", "zlib1g-dev": "1:1.2.13.dfsg-1", "python3-yaml": "6.0-3+b2",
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


def as_at_a_terminal():
    """A command's signals as a shell at a terminal starts it, Ctrl-C's
    not ignored: started with & from a script, this test would ignore it,
    and so would all it starts (bash cannot undo an ignored signal), so
    that a Ctrl-C it sends would stop nothing."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


class AptStandIns(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.stubs = os.path.join(self.tmp.name, "stubs")
        os.makedirs(self.stubs)
        for name in ("apt-get", "apt-cache", "dpkg-query", "sudo", "cmake", "df", "id", "mv", "sleep", "readelf"):
            path = os.path.join(self.stubs, name)
            with open(path, "w") as stub:
                # This interpreter itself: a wrapper on the PATH (pyenv's)
                # would start a shell for each of the many calls. Without
                # site (-S): the stand-ins need only the standard library,
                # and the .pth files of an interpreter's site-packages cost
                # each call a third of its time, a set-up's run some 60
                # calls.
                stub.write(FAKE.replace("PYTHON", sys.executable + " -S", 1))
            os.chmod(path, 0o755)
        # The PATH's busybox a static one, so that no test but those about
        # it fetches one, whatever this machine has.
        self.busybox_on_path(static=True)
        self.log = os.path.join(self.tmp.name, "calls.log")
        self.build = os.path.join(self.tmp.name, "build")

    def busybox_on_path(self, static):
        """A made-up busybox first on the PATH: static or not (the one the
        package busybox, which a Debian machine's initramfs uses, has)."""
        path = os.path.join(self.stubs, "busybox")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n# made-up program%s\n" % (", static" if static else ""))
        os.chmod(path, 0o755)

    def busybox_deb(self):
        """A made-up busybox-static: its static busybox in /bin."""
        tree = os.path.join(self.tmp.name, "deb-busybox-static")
        os.makedirs(os.path.join(tree, "DEBIAN"), exist_ok=True)
        os.makedirs(os.path.join(tree, "bin"), exist_ok=True)
        with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
            f.write("Package: busybox-static\nVersion: 1\nArchitecture: amd64\nMaintainer: nobody <nobody@example.org>\n"
                    "Description: made up\n")
        with open(os.path.join(tree, "bin", "busybox"), "w") as f:
            f.write("#!/bin/sh\n# made-up program, static, unpacked\n")
        os.chmod(os.path.join(tree, "bin", "busybox"), 0o755)
        return self.build_deb("busybox-static", tree)

    def setup_env(self, system, sudo=True, hidden=()):
        """The stand-ins' environment over the made-up system, written out;
        without sudo, the machine's programs but sudo; never the HIDDEN
        programs, which this machine may have and the made-up one has not."""
        path = os.path.join(self.tmp.name, "system.json")
        with open(path, "w") as f:
            json.dump(system, f)
        for left in glob.glob(path + ".*"):
            os.remove(left)
        folders = [self.stubs, "/usr/local/bin", "/usr/bin", "/bin"]
        hidden = sorted(set(hidden) | (set() if sudo else {"sudo"}))
        if hidden:
            folders = [os.path.join(self.tmp.name, "no-" + "-".join(hidden))]
            if not os.path.isdir(folders[0]):
                os.makedirs(folders[0])
                for folder in (self.stubs, "/usr/local/bin", "/usr/bin", "/bin"):
                    for name in os.listdir(folder):
                        link = os.path.join(folders[0], name)
                        if name not in hidden and not os.path.lexists(link):
                            os.symlink(os.path.join(folder, name), link)
        return {
            "PATH": ":".join(folders),
            "HOME": self.tmp.name, "LANG": "C.UTF-8",
            "FAKE_SYSTEM": path, "FAKE_LOG": self.log,
        }

    def run_setup(self, purpose, system, sudo=True, build=None, hidden=(), **environment):
        return subprocess.run(["bash", SETUP, purpose, build or self.build],
                              env=dict(self.setup_env(system, sudo, hidden), **environment),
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

    def debian_13(self, **more):
        """Debian 13 with its own 6.12 kernel, nothing of it installed."""
        debs = {"linux-image-6.12.57+deb13-amd64": self.make_deb("linux-image-6.12.57+deb13-amd64", "6.12.57+deb13-amd64")}
        debs.update(self.make_headers_debs("6.12.57+deb13-amd64", "linux-headers-6.12.57+deb13-common",
                                           "linux-kbuild-6.12.57+deb13"))
        return dict({"sources": DEBIAN_13_KERNEL, "depends": DEPENDS_13, "debs": debs}, **more)

    def kernel_system(self, **more):
        """Debian 12 with everything but the kernels' trees installed."""
        installed = {k: [v, ""] for k, v in DEBIAN_12.items() if "linux-image" not in k and "linux-headers" not in k}
        return dict({"sources": DEBIAN_12, "depends": DEPENDS_12, "installed": installed, "debs": self.kernel_debs()},
                    **more)

    def forget_run(self):
        """No build folder and no calls written down: a run from afresh."""
        for left in (self.build, self.log):
            if os.path.isdir(left):
                shutil.rmtree(left)
            elif os.path.exists(left):
                os.remove(left)
