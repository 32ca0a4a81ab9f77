"""End-to-end harness: runs the real program against a local HTTPS test panel.

Every test process re-executes itself in private mount and network namespaces
(as root) and bind-mounts an /etc/hosts that maps the web application's host
to 127.0.0.1 and a CA bundle that trusts a test CA made at start. Its network
is loopback only, with a default route on loopback so that the engine counts
itself online (`set_online(False)` takes it away). Each test then gets its own
X server (Xvfb with openbox, or xfwm4 where a class asks), D-Bus session
bus, nginx serving tests/e2e/panel/ on 127.0.0.1:443, and fresh HOME and XDG
folders. Test processes share nothing on the network, so they run in
parallel. Nothing in the program changes for tests.

Use from a test file:

    import harness
    class T(harness.E2ETestCase): ...
    if __name__ == "__main__":
        harness.main()

From the command line: `python3 harness.py run-panel --bin build/Norvel` runs
the program against the test panel until it ends or Ctrl-C.
"""

import argparse
import contextlib
import errno
import fcntl
import json
import os
import re
import select
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
PANEL_DIR = os.path.join(HERE, "panel")
# The brand images, which the web application's host serves under /marka/.
BRAND_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "dist", "marka"))
HOST = os.environ.get("NORVEL_APP_HOST", "panel.norvel.test")
# A second site on the same server and certificate, for pages of another site.
OTHER_HOST = "other.norvel.test"
APP_ID = "app.kavrano.desktop"
SCREEN = (1920, 1080)
WINDOW_TITLE = "Norvel"

_INSIDE_VAR = "NORVEL_E2E_INSIDE"
_OWN_NET_VAR = "NORVEL_E2E_OWN_NET"
_SESSION_VAR = "NORVEL_E2E_SESSION"
# Without a network namespace of its own (run-panel), port 443 on loopback is
# the machine's, so such runs take turns with each other.
_MACHINE_LOCK = "/tmp/norvel-e2e-loopback443.lock"
_MACHINE_LOCK_WAIT = 600.0
# Xvfb picks its display through lock files in the shared /tmp, and two
# servers starting at once can both fail on the same number: take turns.
_DISPLAY_LOCK = "/tmp/norvel-e2e-display.lock"

SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


class HarnessError(RuntimeError):
    pass


class Timeout(HarnessError):
    pass


def log(msg):
    sys.stderr.write("[e2e %s] %s\n" % (time.strftime("%H:%M:%S"), msg))
    sys.stderr.flush()


def wait_until(predicate, timeout, interval=0.1, what="condition"):
    """Polls predicate until it returns something truthy; raises on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def run(cmd, timeout=30, check=True, env=None, input=None):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                       env=env, input=input)
    if check and p.returncode != 0:
        raise HarnessError("%s failed (%d): %s" % (shlex.join(cmd), p.returncode,
                                                   p.stderr.decode(errors="replace").strip()))
    return p


# ---------------------------------------------------------------------------
# The namespace


def _has_pil(python):
    try:
        return subprocess.run([python, "-c", "import PIL.Image"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def _pick_python():
    # The Debian interpreter carries python3-pil; another one on PATH may not.
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and os.path.exists(candidate) and _has_pil(candidate):
            return candidate
    raise HarnessError("no Python interpreter with PIL (install python3-pil)")


def enter_namespace(own_network=True):
    """Re-executes the current script inside a private mount namespace and,
    unless own_network is false, a network namespace of its own."""
    if os.environ.get(_INSIDE_VAR) == "1":
        return
    if os.geteuid() != 0:
        raise SystemExit("end-to-end tests need root (namespaces, port 443)")
    if shutil.which("unshare") is None:
        raise SystemExit("unshare not found (util-linux)")
    if own_network and shutil.which("ip") is None:
        raise SystemExit("ip not found (iproute2)")
    env = dict(os.environ)
    env[_INSIDE_VAR] = "1"
    env[_OWN_NET_VAR] = "1" if own_network else "0"
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    argv = ["unshare", "--mount", "--propagation", "private"]
    if own_network:
        argv.append("--net")
    argv += ["--", _pick_python(), os.path.abspath(sys.argv[0])] + sys.argv[1:]
    sys.stdout.flush()
    sys.stderr.flush()
    os.execvpe("unshare", argv, env)


def set_online(online):
    """Gives the test's network a default route (online) or takes it away.

    The engine's idea of being online (navigator.onLine) follows the routes.
    Nothing leaves the namespace either way: its only device is loopback.
    """
    if os.environ.get(_OWN_NET_VAR) != "1":
        raise HarnessError("set_online needs the test's own network namespace")
    has_default = b"default" in run(["ip", "route", "show", "default"]).stdout
    if online and not has_default:
        run(["ip", "route", "add", "default", "dev", "lo"])
    elif not online and has_default:
        run(["ip", "route", "del", "default"])


@contextlib.contextmanager
def _held_lock(path):
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o666)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)


class World:
    """Process-wide state inside the namespace: certificates, hosts, lock."""

    _instance = None
    _failure = None

    @classmethod
    def get(cls):
        if cls._failure is not None:
            raise HarnessError("the test world could not be set up: %s" % cls._failure)
        if cls._instance is None:
            try:
                cls._instance = World()
            except Exception as e:
                cls._failure = e
                raise
        return cls._instance

    def __init__(self):
        if os.environ.get(_INSIDE_VAR) != "1":
            raise HarnessError("harness.enter_namespace() must run first")
        self.root = tempfile.mkdtemp(prefix="norvel-e2e-")
        self._lock_fd = None
        self.sessions = []
        self.own_network = os.environ.get(_OWN_NET_VAR) == "1"
        try:
            with open(os.path.join(self.root, "pid"), "w") as f:
                f.write(str(os.getpid()))
            self._remove_leftovers()
            if self.own_network:
                self._set_up_network()
            else:
                self._take_machine_lock()
            self._make_certificates()
            self._mount_hosts_and_bundle()
        except BaseException:
            self.close()
            raise
        import atexit
        atexit.register(self.close)

    def _take_machine_lock(self):
        fd = os.open(_MACHINE_LOCK, os.O_RDWR | os.O_CREAT, 0o666)
        deadline = time.monotonic() + _MACHINE_LOCK_WAIT
        announced = False
        while True:
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except OSError as e:
                if e.errno not in (errno.EAGAIN, errno.EACCES):
                    raise
            if not announced:
                log("waiting for another end-to-end run to release port 443")
                announced = True
            if time.monotonic() >= deadline:
                os.close(fd)
                raise HarnessError("another end-to-end run holds %s" % _MACHINE_LOCK)
            time.sleep(0.5)
        self._lock_fd = fd

    def _remove_leftovers(self):
        # Folders of runs that were killed outright: their process is gone.
        base = os.path.dirname(self.root)
        for name in os.listdir(base):
            path = os.path.join(base, name)
            if not name.startswith("norvel-e2e-") or path == self.root or not os.path.isdir(path):
                continue
            try:
                with open(os.path.join(path, "pid")) as f:
                    owner = int(f.read().strip() or "0")
            except (OSError, ValueError):
                owner = 0
            if owner <= 0 or not _alive(owner):
                shutil.rmtree(path, ignore_errors=True)

    def _set_up_network(self):
        # A second loopback address: GLib's resolver asks only for address
        # families that are configured, and 127.0.0.1 alone counts as none.
        run(["ip", "link", "set", "lo", "up"])
        run(["ip", "addr", "add", "127.0.0.2/32", "dev", "lo"])
        set_online(True)
        # The host's name server is out of reach from here: a name that is not
        # in /etc/hosts would wait out the resolver (10 s). Nothing listens on
        # loopback's port 53, so such a lookup now fails at once.
        resolv = os.path.join(self.root, "resolv.conf")
        with open(resolv, "w") as f:
            f.write("nameserver 127.0.0.1\n")
        os.chmod(resolv, 0o644)
        run(["mount", "--bind", resolv, "/etc/resolv.conf"])

    def _make_certificates(self):
        d = os.path.join(self.root, "pki")
        os.mkdir(d)
        self.ca_cert = os.path.join(d, "ca.crt")
        self.cert = os.path.join(d, "server.crt")
        self.key = os.path.join(d, "server.key")
        ca_key = os.path.join(d, "ca.key")
        csr = os.path.join(d, "server.csr")
        ext = os.path.join(d, "server.ext")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        run(["openssl", "req", "-x509"] + ec + ["-keyout", ca_key, "-out", self.ca_cert,
             "-days", "3", "-subj", "/CN=Norvel end-to-end test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        run(["openssl", "req"] + ec + ["-keyout", self.key, "-out", csr, "-subj", "/CN=" + HOST])
        with open(ext, "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\n"
                    "keyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=serverAuth\n"
                    "subjectAltName=DNS:%s,DNS:%s\n" % (HOST, OTHER_HOST))
        run(["openssl", "x509", "-req", "-in", csr, "-CA", self.ca_cert, "-CAkey", ca_key,
             "-CAcreateserial", "-days", "2", "-sha256", "-extfile", ext, "-out", self.cert])

    def _mount_hosts_and_bundle(self):
        hosts = os.path.join(self.root, "hosts")
        with open("/etc/hosts") as f:
            original = f.read()
        with open(hosts, "w") as f:
            f.write(original.rstrip("\n") + "\n127.0.0.1 %s %s\n" % (HOST, OTHER_HOST))
        bundle = os.path.join(self.root, "ca-certificates.crt")
        with open(bundle, "wb") as out:
            with open(SYSTEM_CA_BUNDLE, "rb") as f:
                out.write(f.read().rstrip(b"\n") + b"\n")
            with open(self.ca_cert, "rb") as f:
                out.write(f.read())
        for src, dst in ((hosts, "/etc/hosts"), (bundle, SYSTEM_CA_BUNDLE)):
            os.chmod(src, 0o644)
            run(["mount", "--bind", src, dst])
        with open("/etc/hosts") as f:
            if HOST not in f.read():
                raise HarnessError("the bind-mounted /etc/hosts is not in effect")

    def new_dir(self, prefix):
        return tempfile.mkdtemp(prefix=prefix, dir=self.root)

    def close(self):
        for session in list(self.sessions):
            with contextlib.suppress(Exception):
                session.close()
        if self.root and os.path.isdir(self.root):
            shutil.rmtree(self.root, ignore_errors=True)
        if self._lock_fd is not None:
            os.close(self._lock_fd)
            self._lock_fd = None


# ---------------------------------------------------------------------------
# Processes


def _read_proc(pid, name):
    try:
        with open("/proc/%d/%s" % (pid, name), "rb") as f:
            return f.read()
    except OSError:
        return None


def _all_pids():
    return [int(n) for n in os.listdir("/proc") if n.isdigit()]


def _ppid(pid):
    stat = _read_proc(pid, "stat")
    if not stat:
        return None
    # The command name may hold spaces and parentheses: split after the last ')'.
    rest = stat[stat.rfind(b")") + 2:].split()
    return int(rest[1]) if len(rest) > 1 else None


def descendants(pid):
    children = {}
    for p in _all_pids():
        pp = _ppid(p)
        if pp is not None:
            children.setdefault(pp, []).append(p)
    out, todo = [], [pid]
    while todo:
        for c in children.get(todo.pop(), []):
            out.append(c)
            todo.append(c)
    return out


def processes_using(path):
    """The processes that run the file or hold it open."""
    target = os.stat(path)

    def same(link):
        try:
            st = os.stat(link)
        except OSError:
            return False
        return (st.st_dev, st.st_ino) == (target.st_dev, target.st_ino)

    out = []
    for p in _all_pids():
        try:
            fds = ["/proc/%d/fd/%s" % (p, fd) for fd in os.listdir("/proc/%d/fd" % p)]
        except OSError:
            fds = []
        if any(same(link) for link in ["/proc/%d/exe" % p] + fds):
            out.append(p)
    return out


def pids_with_marker(marker):
    needle = ("%s=%s" % (_SESSION_VAR, marker)).encode()
    out = []
    for p in _all_pids():
        if p == os.getpid():
            continue
        env = _read_proc(p, "environ")
        if env and needle in env.split(b"\0"):
            out.append(p)
    return out


def _alive(pid):
    stat = _read_proc(pid, "stat")
    if not stat:
        return False
    state = stat[stat.rfind(b")") + 2:].split()[0]
    return state not in (b"Z", b"X")


def kill_pids(pids, grace=5.0):
    """SIGTERM, a grace period, then SIGKILL, for the given process ids."""
    pids = [p for p in set(pids) if p != os.getpid()]
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for p in pids:
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.kill(p, sig)
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline and any(_alive(p) for p in pids):
            time.sleep(0.05)
        pids = [p for p in pids if _alive(p)]
        if not pids:
            return


def _die_with_parent():
    # A test process killed outright (a test-runner time-out) must not leave
    # servers behind on port 443 or a display.
    import ctypes
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def _no_core():
    import resource
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    _die_with_parent()


class Program:
    """One launch of the program: its process, captured stdout and stderr."""

    def __init__(self, session, args, env, name, inherit_output=False):
        self.session = session
        self.args = list(args)
        self.name = name
        self.stdout_path = os.path.join(session.logs, name + ".stdout")
        self.stderr_path = os.path.join(session.logs, name + ".stderr")
        out = None if inherit_output else open(self.stdout_path, "wb")
        err = None if inherit_output else open(self.stderr_path, "wb")
        self.exec_ns = time.monotonic_ns()
        try:
            self.popen = subprocess.Popen([session.binary] + self.args, env=env, cwd=session.home,
                                          stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                          start_new_session=True, preexec_fn=_no_core)
        finally:
            for f in (out, err):
                if f:
                    f.close()
        self.pid = self.popen.pid

    def alive(self):
        return self.popen.poll() is None

    @property
    def returncode(self):
        return self.popen.poll()

    def wait(self, timeout):
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("%s still running after %.0f s" % (self.name, timeout))

    def _read(self, path):
        try:
            with open(path, "rb") as f:
                return f.read().decode("utf-8", errors="replace")
        except OSError:
            return ""

    def stderr(self):
        return self._read(self.stderr_path)

    def stdout(self):
        return self._read(self.stdout_path)

    def signal(self, sig):
        if self.alive():
            os.kill(self.pid, sig)

    def terminate(self, timeout=20):
        """SIGTERM and wait; then make sure nothing it started is left."""
        tree = descendants(self.pid)
        if self.alive():
            os.kill(self.pid, signal.SIGTERM)
            try:
                self.popen.wait(timeout)
            except subprocess.TimeoutExpired:
                pass
        self.kill()
        kill_pids([p for p in tree if _alive(p)])
        return self.popen.returncode

    def kill(self):
        if self.alive():
            tree = descendants(self.pid)
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.killpg(self.pid, signal.SIGKILL)
            kill_pids([self.pid] + tree, grace=2)
        with contextlib.suppress(subprocess.TimeoutExpired):
            self.popen.wait(5)


# ---------------------------------------------------------------------------
# The test panel (nginx on 127.0.0.1:443)


class Request:
    __slots__ = ("time", "method", "uri", "status", "fetch_mode", "path", "query")

    def __init__(self, line):
        parts = line.split(" ", 4)
        if len(parts) < 5:
            raise ValueError(line)
        self.time = float(parts[0])
        self.method, self.uri = parts[1], parts[2]
        self.status = int(parts[3])
        self.fetch_mode = parts[4]
        from urllib.parse import parse_qs, urlsplit
        u = urlsplit(self.uri)
        self.path = u.path
        self.query = {k: v[-1] for k, v in parse_qs(u.query, keep_blank_values=True).items()}

    def __repr__(self):
        return "<%.3f %s %s %d>" % (self.time, self.method, self.uri, self.status)


class _HeldProbe:
    """An upstream that holds every request until released, then answers 200."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.released = threading.Event()
        self.arrivals = []
        self._stop = False
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while not self._stop:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._answer, args=(conn,), daemon=True).start()

    def _answer(self, conn):
        with conn:
            conn.settimeout(30)
            try:
                conn.recv(65536)
            except OSError:
                return
            self.arrivals.append(time.time())
            self.released.wait(600)
            body = b"\0\0\1\0"
            with contextlib.suppress(OSError):
                conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: image/x-icon\r\n"
                             b"Content-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body))

    def close(self):
        self._stop = True
        self.released.set()
        with contextlib.suppress(OSError):
            self.sock.close()


class Panel:
    """nginx serving the test panel; startable and stoppable during a test."""

    def __init__(self, session):
        self.session = session
        self.dir = os.path.join(session.root, "nginx")
        os.makedirs(self.dir, exist_ok=True)
        self.access_log = os.path.join(self.dir, "access.log")
        self.error_log = os.path.join(self.dir, "error.log")
        open(self.access_log, "a").close()
        self.proc = None
        self.held = None

    def start(self, favicon=200, app_page="app.html", timeout=30, extra_ports=(), locations=""):
        """favicon: 200, another status to answer with, or "hold" (answered on release()).

        extra_ports: more loopback ports on which the same server (same
        certificate, same host name, same access log) also listens, for pages
        of the host on a port other than the default one.

        locations: more nginx location blocks for the server, as text.
        """
        if self.proc is not None:
            raise HarnessError("panel already running")
        if favicon == "hold":
            self.held = _HeldProbe()
            fav = ("proxy_pass http://127.0.0.1:%d; proxy_read_timeout 600s;"
                   % self.held.port)
        elif favicon == 200:
            fav = "try_files /favicon.ico =404;"
        else:
            fav = "return %d;" % int(favicon)
        if not os.path.isfile(os.path.join(PANEL_DIR, app_page)):
            raise HarnessError("no panel page %s" % app_page)
        world = World.get()
        ports = [443] + [int(p) for p in extra_ports]
        listens = "\n".join("        listen 127.0.0.1:%d ssl;" % p for p in ports)
        conf = os.path.join(self.dir, "nginx.conf")
        d = self.dir
        with open(conf, "w") as f:
            f.write(f"""
daemon off;
master_process off;
pid {d}/nginx.pid;
error_log {d}/error.log info;
events {{ worker_connections 256; }}
http {{
    log_format e2e '$msec $request_method $request_uri $status $http_sec_fetch_mode';
    access_log {self.access_log} e2e;
    client_body_temp_path {d}/body;
    proxy_temp_path {d}/proxy;
    fastcgi_temp_path {d}/fastcgi;
    uwsgi_temp_path {d}/uwsgi;
    scgi_temp_path {d}/scgi;
    types {{ text/html html; image/x-icon ico; application/javascript js; image/png png;
             image/webp webp; }}
    default_type application/octet-stream;
    server {{
{listens}
        server_name {HOST};
        ssl_certificate {world.cert};
        ssl_certificate_key {world.key};
        root {PANEL_DIR};
        add_header Cache-Control "no-store" always;
        location = /favicon.ico {{ {fav} }}
        location = /app {{ default_type text/html; try_files /{app_page} =404; }}
        location = /report {{ return 204; }}
        location /marka/ {{ alias {BRAND_DIR}/; }}
        location / {{ try_files $uri =404; }}
{locations}
    }}
}}
""")
        for port in ports:
            wait_until(lambda: not _port_open(port), 30,
                       what="port %d on loopback to be free" % port)
        with open(os.path.join(d, "nginx.stderr"), "ab") as err:
            self.proc = subprocess.Popen(["nginx", "-p", d, "-c", conf, "-e", self.error_log],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=err, start_new_session=True,
                                         preexec_fn=_die_with_parent)

        def up():
            if self.proc.poll() is not None:
                raise HarnessError("nginx ended (%d): %s" % (self.proc.returncode,
                                                            _tail(self.error_log)))
            return all(_port_open(port) for port in ports)
        wait_until(up, timeout, what="nginx to listen on 127.0.0.1:%s" % ",".join(map(str, ports)))

    def release(self):
        """Answers the held /favicon.ico requests (and every later one)."""
        self.held.released.set()

    def stop(self):
        if self.proc is not None:
            tree = descendants(self.proc.pid)
            if self.proc.poll() is None:
                self.proc.terminate()
                try:
                    self.proc.wait(15)
                except subprocess.TimeoutExpired:
                    pass
            kill_pids([self.proc.pid] + tree, grace=3)
            with contextlib.suppress(subprocess.TimeoutExpired):
                self.proc.wait(5)
            self.proc = None
        if self.held is not None:
            self.held.close()
            self.held = None

    @property
    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def requests(self, path=None):
        out = []
        with open(self.access_log) as f:
            for line in f:
                line = line.rstrip("\n")
                if not line:
                    continue
                try:
                    r = Request(line)
                except ValueError:
                    continue
                if path is None or r.path == path:
                    out.append(r)
        return out

    def wait_request(self, path, timeout=60, count=1, match=None):
        """Waits until `count` requests for path (matching `match`) are logged; returns them."""
        def found():
            rs = [r for r in self.requests(path) if match is None or match(r)]
            return rs if len(rs) >= count else None
        return wait_until(found, timeout, what="%d request(s) for %s" % (count, path))

    def reports(self, ev=None):
        return [r.query for r in self.requests("/report") if ev is None or r.query.get("ev") == ev]

    def wait_report(self, ev, timeout=60, count=1):
        return [r.query for r in self.wait_request(
            "/report", timeout, count, match=lambda r: r.query.get("ev") == ev)]


def _port_open(port):
    with socket.socket() as s:
        s.settimeout(1)
        try:
            s.connect(("127.0.0.1", port))
            return True
        except OSError:
            return False


def _tail(path, n=20):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-n:])
    except OSError:
        return ""


# ---------------------------------------------------------------------------
# One test's world: display, bus, panel, folders


class Session:
    def __init__(self, binary, name="session", use_display=None, use_bus=None,
                 window_manager="openbox"):
        self.world = World.get()
        self.binary = os.path.abspath(binary) if binary else None
        self.name = name
        self.marker = uuid.uuid4().hex
        self.root = self.world.new_dir("s-")
        self.logs = os.path.join(self.root, "logs")
        os.mkdir(self.logs)
        self.home = os.path.join(self.root, "home")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.config_home = os.path.join(self.home, ".config")
        self.cache_home = os.path.join(self.home, ".cache")
        self.runtime_dir = os.path.join(self.root, "runtime")
        for d in (self.data_home, self.config_home, self.cache_home):
            os.makedirs(d)
        os.mkdir(self.runtime_dir, 0o700)
        os.chmod(self.runtime_dir, 0o700)
        self.programs = []
        self._services = []  # (name, Popen), stopped in reverse order
        self.display = None
        self.bus_address = None
        self._launches = 0
        self.screenshots = []
        self._xtest = None
        self.panel = Panel(self)
        self.world.sessions.append(self)
        try:
            if use_display:
                self.display = use_display
            else:
                with _held_lock(_DISPLAY_LOCK):
                    self._start_xvfb()
            if use_bus:
                self.bus_address = use_bus
            else:
                self._start_bus()
            if not use_display:
                self._start_window_manager(window_manager)
        except BaseException:
            self.close()
            raise

    # -- services

    def _spawn(self, name, cmd, env=None, pass_fds=()):
        if env is not None:
            # Only the program and what it starts carry the session's marker.
            env = {k: v for k, v in env.items() if k != _SESSION_VAR}
        err = open(os.path.join(self.logs, name + ".log"), "ab")
        try:
            p = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=err, stderr=err,
                                 start_new_session=True, pass_fds=pass_fds,
                                 preexec_fn=_die_with_parent)
        finally:
            err.close()
        self._services.append((name, p))
        return p

    def _read_line_from(self, fd, proc, timeout, what):
        buf = b""
        deadline = time.monotonic() + timeout
        while b"\n" not in buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise HarnessError("timed out waiting for " + what)
            if proc.poll() is not None:
                raise HarnessError("%s ended early (%d)" % (what, proc.returncode))
            r, _, _ = select.select([fd], [], [], min(left, 0.5))
            if r:
                chunk = os.read(fd, 4096)
                if not chunk and proc.poll() is not None:
                    raise HarnessError("%s ended early" % what)
                buf += chunk
        return buf.split(b"\n", 1)[0].decode().strip()

    # The window managers the tests run under, and how each is started (on
    # the session's bus, which xfwm4 asks for its settings).
    WINDOW_MANAGERS = {
        "openbox": ["openbox", "--sm-disable"],
        "xfwm4": ["xfwm4", "--compositor=off", "--sm-client-disable"],
    }

    def _start_window_manager(self, name):
        self._spawn(name, self.WINDOW_MANAGERS[name], env=self._base_env())

        def wm_ready():
            p = run(["xprop", "-display", self.display, "-root", "_NET_SUPPORTING_WM_CHECK"],
                    check=False, timeout=10)
            return b"window id #" in p.stdout
        wait_until(wm_ready, 30, 0.2, "%s to manage the screen" % name)

    def _start_xvfb(self):
        r, w = os.pipe()
        try:
            xvfb = self._spawn("xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0",
                                        "%dx%dx24" % SCREEN, "-nolisten", "tcp", "-noreset"],
                               pass_fds=(w,))
            os.close(w)
            w = None
            number = self._read_line_from(r, xvfb, 30, "Xvfb to report its display")
        finally:
            os.close(r)
            if w is not None:
                os.close(w)
        self.display = ":" + number

    def _start_bus(self):
        r, w = os.pipe()
        try:
            bus = self._spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       "--address=unix:path=%s/bus" % self.runtime_dir,
                                       "--print-address=%d" % w],
                              env=self._base_env(), pass_fds=(w,))
            os.close(w)
            w = None
            self.bus_address = self._read_line_from(r, bus, 30, "dbus-daemon to report its address")
        finally:
            os.close(r)
            if w is not None:
                os.close(w)

    # -- the program

    def _base_env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "DBUS_", "WAYLAND_", "NORVEL_E2E_"))
               and k not in ("DISPLAY", "XAUTHORITY", "HOME", "SESSION_MANAGER")}
        env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": self.cache_home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "LANG": "C.UTF-8",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            _SESSION_VAR: self.marker,
        })
        if self.display:
            env["DISPLAY"] = self.display
            if os.environ.get("XAUTHORITY") and self.display == os.environ.get("DISPLAY"):
                env["XAUTHORITY"] = os.environ["XAUTHORITY"]
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def program_env(self, **overrides):
        env = self._base_env()
        for k, v in overrides.items():
            if v is None:
                env.pop(k, None)
            else:
                env[k] = v
        return env

    def launch(self, *args, env=None, inherit_output=False, binary=None):
        if not (binary or self.binary):
            raise HarnessError("no program to launch (NORVEL_BIN)")
        self._launches += 1
        saved = self.binary
        if binary:
            self.binary = os.path.abspath(binary)
        try:
            p = Program(self, args, env or self.program_env(), "norvel-%d" % self._launches,
                        inherit_output)
        finally:
            self.binary = saved
        self.programs.append(p)
        return p

    def kill_leftovers(self):
        """Ends every process of the program's that is still there (web helpers too)."""
        kill_pids(pids_with_marker(self.marker), grace=3)

    def running_programs(self, binary=None):
        """Processes of this session running the program's executable (not its helpers)."""
        target = os.path.realpath(binary or self.binary)
        out = []
        for pid in pids_with_marker(self.marker):
            with contextlib.suppress(OSError):
                if os.path.realpath("/proc/%d/exe" % pid) == target and _alive(pid):
                    out.append(pid)
        return out

    # -- files of the program

    @property
    def app_data_dir(self):
        return os.path.join(self.data_home, APP_ID)

    def app_file(self, name):
        return os.path.join(self.app_data_dir, name)

    @property
    def autostart_file(self):
        return os.path.join(self.config_home, "autostart", "Norvel.desktop")

    def read_window_state(self):
        try:
            with open(self.app_file("pencere.json"), "rb") as f:
                raw = f.read()
        except FileNotFoundError:
            return None, None
        try:
            return raw, json.loads(raw)
        except ValueError:
            return raw, None

    # -- X

    def x(self, *cmd, timeout=20, check=True):
        return run(list(cmd), timeout=timeout, check=check, env=self._base_env())

    def windows(self, visible=True):
        cmd = ["xdotool", "search"]
        if visible:
            cmd.append("--onlyvisible")
        cmd += ["--name", "^%s$" % WINDOW_TITLE]
        # xdotool ends on the first X error, printing nothing found: a
        # window that any client destroys mid-search (a web process that
        # ends, say) makes a search fail without a word. Such a search is
        # asked again.
        for _ in range(50):
            p = self.x(*cmd, check=False)
            if b"X Error" not in p.stderr:
                break
            time.sleep(0.02)
        else:
            raise HarnessError("xdotool search kept failing: %s" % p.stderr.decode(errors="replace"))
        return [int(w) for w in p.stdout.split()]

    def wait_window(self, timeout=60):
        """Waits for exactly one visible main window; returns its id."""
        return wait_until(lambda: (self.windows() or [None])[0], timeout, 0.2,
                          "a visible window titled %r" % WINDOW_TITLE)

    def xwininfo(self, wid):
        """xwininfo's text for a window. It also asks about the window
        manager's frame, which the manager may destroy mid-query while the
        window unmaps or maps: then it asks again."""
        for _ in range(20):
            p = self.x("xwininfo", "-id", str(wid), check=False)
            if p.returncode == 0:
                return p.stdout.decode()
            if not any(e in p.stderr for e in (b"Bad Drawable", b"BadWindow", b"Bad Window")):
                break
            time.sleep(0.05)
        raise HarnessError("xwininfo -id %d failed: %s" % (wid, p.stderr.decode(errors="replace")))

    def geometry(self, wid):
        """(x, y, width, height) of a window in root coordinates."""
        out = self.xwininfo(wid)

        def field(name):
            m = re.search(r"^\s*%s:\s*(-?\d+)" % re.escape(name), out, re.M)
            if not m:
                raise HarnessError("xwininfo gave no %s:\n%s" % (name, out))
            return int(m.group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    def wait_geometry(self, wid, expected, timeout=20, tolerance=0):
        last = [None]

        def ok():
            last[0] = self.geometry(wid)
            return all(abs(a - b) <= tolerance for a, b in zip(last[0], expected))
        try:
            wait_until(ok, timeout, 0.2, "window geometry %r" % (expected,))
        except HarnessError as e:
            raise HarnessError("%s; last seen %r" % (e, last[0]))
        return last[0]

    def move(self, wid, x, y):
        self.x("xdotool", "windowmove", str(wid), str(x), str(y))

    def click(self, x, y, button=1):
        """Clicks at a screen point; returns time.time() just before the release.

        Uses XTEST in this process: a page's click handler runs after the
        returned moment, which a spawned xdotool could not tell this exactly.
        """
        return self._xclient().click(x, y, button)

    def _xclient(self):
        if self._xtest is None:
            self._xtest = _XClient(self.display)
        return self._xtest

    def set_maximized(self, wid, on=True):
        self._xclient().set_maximized(wid, on)

    def is_maximized(self, wid):
        state = self.x("xprop", "-id", str(wid), "_NET_WM_STATE").stdout.decode()
        return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state

    def is_minimized(self, wid):
        """Iconified by the window manager: hidden state set and WM_STATE Iconic."""
        net = self.x("xprop", "-id", str(wid), "_NET_WM_STATE", check=False).stdout.decode()
        icccm = self.x("xprop", "-id", str(wid), "WM_STATE", check=False).stdout.decode()
        return "_NET_WM_STATE_HIDDEN" in net and "Iconic" in icccm

    def client_windows(self):
        """Every window the window manager manages (_NET_CLIENT_LIST of the root)."""
        out = self.x("xprop", "-root", "_NET_CLIENT_LIST").stdout.decode()
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]

    def map_state(self, wid):
        """xwininfo's map state: "IsViewable", "IsUnMapped" or "IsUnviewable"."""
        out = self.xwininfo(wid)
        m = re.search(r"^\s*Map State:\s*(\S+)", out, re.M)
        if not m:
            raise HarnessError("xwininfo gave no map state:\n%s" % out)
        return m.group(1)

    def activate(self, wid):
        """Raises and focuses a window through the window manager, as a user would."""
        self.x("xdotool", "windowactivate", "--sync", str(wid), timeout=30)

    def key(self, wid, keys):
        """Sends a key chord (xdotool syntax, e.g. "alt+F4") with the window focused."""
        self.activate(wid)
        press_keys(self, keys)

    def double_click(self, x, y, button=1):
        """Two presses at one point, well within the double-click time."""
        return self._xclient().double_click(x, y, button)

    def drag(self, start, end, arrived=None, timeout=30):
        """Presses at start, moves the pointer to end and releases there.

        After the press the pointer first moves a little past the drag
        threshold and stays there until the program has asked the window
        manager for a move (_NET_WM_MOVERESIZE on the root window). While the
        pointer is held at end, it is nudged until arrived() holds (when
        given). Returns the (x_root, y_root) that the request named, or None
        when none came within the timeout (the button is released all the
        same).
        """
        xc = self._xclient()
        watch = _MoveResizeWatch(self.display)
        try:
            xc.move(*start)
            time.sleep(0.1)
            xc.button(1, True)
            past = _towards(start, end, DRAG_PAST_THRESHOLD)
            move_in_steps(xc, start, past, steps=4)
            asked = watch.wait(timeout)
            if asked is not None:
                move_in_steps(xc, past, end)
                if arrived is not None:
                    deadline = time.monotonic() + timeout
                    nudge = 0
                    while not arrived() and time.monotonic() < deadline:
                        nudge ^= 1
                        xc.move(end[0] + nudge, end[1])
                        time.sleep(0.05)
                        xc.move(*end)
                        time.sleep(0.25)
        finally:
            xc.button(1, False)
            watch.close()
        return asked

    def wait_bus_name(self, name, timeout, what):
        """Waits until something owns a name on the session bus."""
        def owned():
            p = run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                     "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                     "string:" + name], env=self._base_env(), check=False, timeout=10)
            return b"boolean true" in p.stdout
        wait_until(owned, timeout, 0.1, what)

    def wait_notification_name(self, timeout=30):
        """Waits until something owns org.freedesktop.Notifications on the session bus."""
        self.wait_bus_name("org.freedesktop.Notifications", timeout,
                           "a notification server on the session bus")

    def start_notification_server(self, timeout=30, markup="no"):
        """dunst on this session's bus and display, recording every notification.

        Returns a NotificationLog. Start it before the program, so that the
        bus does not activate a server of its own for the first notification.
        markup is dunst's setting: with "full" it reads bodies as markup (and
        says so in its capabilities), as desktops' servers do.
        """
        d = os.path.join(self.root, "dunst")
        os.makedirs(d, exist_ok=True)
        log_path = os.path.join(d, "notifications.jsonl")
        script = os.path.join(d, "record.py")
        with open(script, "w") as f:
            f.write("#!%s\n"
                    "import json, os, sys\n"
                    "# dunst passes: appname summary body icon urgency\n"
                    "a = (sys.argv[1:] + [''] * 5)[:5]\n"
                    "rec = {'appname': a[0], 'summary': a[1], 'body': a[2], 'urgency': a[4]}\n"
                    "line = (json.dumps(rec, ensure_ascii=True) + '\\n').encode()\n"
                    "fd = os.open(%r, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)\n"
                    "os.write(fd, line)\n"
                    "os.close(fd)\n" % (sys.executable, log_path))
        os.chmod(script, 0o755)
        conf = os.path.join(d, "dunstrc")
        with open(conf, "w") as f:
            f.write("[global]\n"
                    "    monitor = 0\n"
                    "    follow = none\n"
                    "    markup = %s\n"
                    "    stack_duplicates = false\n"
                    "    notification_limit = 0\n"
                    "    always_run_script = true\n"
                    "    show_age_threshold = -1\n"
                    "    idle_threshold = 0\n"
                    "[record]\n"
                    "    summary = \"*\"\n"
                    "    script = %s\n" % (markup, script))
        env = self._base_env()
        self._spawn("dunst", ["dunst", "-config", conf], env=env)
        self.wait_notification_name(timeout)
        return NotificationLog(log_path)

    def shown_notifications(self):
        """What dunst draws for each notification so far, newest first: a list of
        (text, formatted), the text as Pango renders dunst's message (title
        line, then body) and formatted the part of it in bold, italic or
        another style. None for a message that Pango cannot read.
        """
        env = self._base_env()
        run(["dunstctl", "close-all"], env=env)
        time.sleep(0.3)
        history = json.loads(run(["dunstctl", "history"], env=env).stdout)["data"][0]
        return [pango_rendering(n["message"]["data"]) for n in history]

    def install_url_handler(self, schemes=("https", "mailto", "tel"), name="norvel-test-opener"):
        """Makes a recording program the user's default handler for URL schemes.

        A desktop file in the XDG data home and entries in mimeapps.list in the
        XDG config home, as a desktop would have them; GIO then launches the
        recorder, which appends its argument to a file. Install it before the
        program starts. Returns a UrlHandlerLog.
        """
        return self.install_handler(name, ["x-scheme-handler/%s" % s for s in schemes], "%u")

    def install_handler(self, name, mimes, field):
        """A recording default handler for the given types; field is the
        desktop entry's argument code (%u for a URL, %f for a file)."""
        d = os.path.join(self.root, name)
        os.makedirs(d, exist_ok=True)
        log_path = os.path.join(d, "opened.txt")
        script = os.path.join(d, "record.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> %s\n" % shlex.quote(log_path))
        os.chmod(script, 0o755)
        apps = os.path.join(self.data_home, "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, name + ".desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=%s\n"
                    "Exec=%s %s\nNoDisplay=true\nTerminal=false\nMimeType=%s;\n"
                    % (name, script, field, ";".join(mimes)))
        mimeapps = os.path.join(self.config_home, "mimeapps.list")
        with open(mimeapps, "a") as f:
            f.write("[Default Applications]\n")
            for m in mimes:
                f.write("%s=%s.desktop\n" % (m, name))
        return UrlHandlerLog(log_path)

    def screenshot(self, label="shot"):
        """The whole screen as a PIL image; also kept with the test's logs."""
        from PIL import Image
        label = re.sub(r"[^A-Za-z0-9_-]+", "-", label).strip("-")
        path = os.path.join(self.logs, "%02d-%s.png" % (len(self.screenshots) + 1, label))
        self.x("import", "-display", self.display, "-window", "root", "png:" + path, timeout=60)
        self.screenshots.append(path)
        with Image.open(path) as im:
            return im.convert("RGB")

    # -- the end

    def collect(self, dest):
        """Copies logs, screenshots and the access log to dest (for a failed run's reader)."""
        with contextlib.suppress(OSError):
            shutil.rmtree(dest, ignore_errors=True)
            shutil.copytree(self.logs, dest)
            for name in ("access.log", "error.log"):
                src = os.path.join(self.panel.dir, name)
                if os.path.exists(src):
                    shutil.copy(src, os.path.join(dest, "nginx-" + name))

    def close(self):
        if self in self.world.sessions:
            self.world.sessions.remove(self)
        if self._xtest is not None:
            with contextlib.suppress(Exception):
                self._xtest.close()
            self._xtest = None
        for p in self.programs:
            with contextlib.suppress(Exception):
                p.kill()
        with contextlib.suppress(Exception):
            self.panel.stop()
        # Anything the program started that outlived it (web helpers).
        self.kill_leftovers()
        for name, p in reversed(self._services):
            with contextlib.suppress(Exception):
                kill_pids([p.pid] + descendants(p.pid), grace=3)
                p.wait(5)
        self._services = []


class _XClient:
    """One connection to the X server: XTEST pointer input and EWMH requests."""

    def __init__(self, display):
        import ctypes
        c = self._c = ctypes
        self.xlib = c.CDLL("libX11.so.6")
        self.xtst = c.CDLL("libXtst.so.6")
        x = self.xlib
        x.XOpenDisplay.restype = c.c_void_p
        x.XOpenDisplay.argtypes = [c.c_char_p]
        x.XSync.argtypes = [c.c_void_p, c.c_int]
        x.XCloseDisplay.argtypes = [c.c_void_p]
        x.XInternAtom.restype = c.c_ulong
        x.XInternAtom.argtypes = [c.c_void_p, c.c_char_p, c.c_int]
        x.XDefaultRootWindow.restype = c.c_ulong
        x.XDefaultRootWindow.argtypes = [c.c_void_p]
        x.XSendEvent.argtypes = [c.c_void_p, c.c_ulong, c.c_int, c.c_long, c.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [c.c_void_p, c.c_int, c.c_int, c.c_int,
                                                   c.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [c.c_void_p, c.c_uint, c.c_int, c.c_ulong]

        class ClientMessage(c.Structure):
            _fields_ = [("type", c.c_int), ("serial", c.c_ulong), ("send_event", c.c_int),
                        ("display", c.c_void_p), ("window", c.c_ulong),
                        ("message_type", c.c_ulong), ("format", c.c_int),
                        ("data", c.c_long * 5)]

        class Event(c.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", c.c_long * 24)]
        self._Event = Event
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise HarnessError("cannot open display %s" % display)

    def click(self, x, y, button):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, int(x), int(y), 0)
        self.xlib.XSync(self.dpy, 0)
        time.sleep(0.1)
        # The X server holds the button down for the 50 ms itself (XTEST's
        # delay), so a busy machine that is slow to run this process cannot
        # turn the click into a long press, which closes a menu the press
        # opened. The release comes at least those 50 ms after this moment.
        before = time.time()
        self.xtst.XTestFakeButtonEvent(self.dpy, button, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, button, 0, 50)
        self.xlib.XSync(self.dpy, 0)
        return before + 0.049

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, int(x), int(y), 0)
        self.xlib.XSync(self.dpy, 0)

    def button(self, button, down):
        self.xtst.XTestFakeButtonEvent(self.dpy, button, 1 if down else 0, 0)
        self.xlib.XSync(self.dpy, 0)

    def double_click(self, x, y, button):
        # The X server spaces the four events itself (XTEST's delay), so a
        # busy machine that is slow to run this process cannot stretch the
        # pair beyond the double-click time.
        self.move(x, y)
        time.sleep(0.1)
        for i, down in enumerate((True, False, True, False)):
            self.xtst.XTestFakeButtonEvent(self.dpy, button, 1 if down else 0, 0 if i == 0 else 40)
        self.xlib.XSync(self.dpy, 0)

    def atom(self, name):
        return self.xlib.XInternAtom(self.dpy, name.encode(), 0)

    def set_maximized(self, wid, on):
        """Asks the window manager to (un)maximize a window, as a user would."""
        ev = self._Event()
        m = ev.xclient
        m.type = 33  # ClientMessage
        m.send_event = 1
        m.window = wid
        m.message_type = self.atom("_NET_WM_STATE")
        m.format = 32
        m.data[0] = 1 if on else 0  # _NET_WM_STATE_ADD / _REMOVE
        m.data[1] = self.atom("_NET_WM_STATE_MAXIMIZED_VERT")
        m.data[2] = self.atom("_NET_WM_STATE_MAXIMIZED_HORZ")
        m.data[3] = 1  # source: an application
        mask = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
        self.xlib.XSendEvent(self.dpy, self.xlib.XDefaultRootWindow(self.dpy), 0, mask,
                             self._c.byref(ev))
        self.xlib.XSync(self.dpy, 0)

    def close(self):
        self.xlib.XCloseDisplay(self.dpy)


class _MoveResizeWatch:
    """Sees the _NET_WM_MOVERESIZE requests that clients send to the root window.

    Such requests go to every client that selects SubstructureNotify on the
    root, so this needs its own connection (it reads events there).
    """

    def __init__(self, display):
        import ctypes
        c = self._c = ctypes
        x = self.xlib = c.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = c.c_void_p
        x.XOpenDisplay.argtypes = [c.c_char_p]
        x.XCloseDisplay.argtypes = [c.c_void_p]
        x.XDefaultRootWindow.restype = c.c_ulong
        x.XDefaultRootWindow.argtypes = [c.c_void_p]
        x.XSelectInput.argtypes = [c.c_void_p, c.c_ulong, c.c_long]
        x.XSync.argtypes = [c.c_void_p, c.c_int]
        x.XPending.argtypes = [c.c_void_p]
        x.XNextEvent.argtypes = [c.c_void_p, c.c_void_p]
        x.XInternAtom.restype = c.c_ulong
        x.XInternAtom.argtypes = [c.c_void_p, c.c_char_p, c.c_int]

        class ClientMessage(c.Structure):
            _fields_ = [("type", c.c_int), ("serial", c.c_ulong), ("send_event", c.c_int),
                        ("display", c.c_void_p), ("window", c.c_ulong),
                        ("message_type", c.c_ulong), ("format", c.c_int),
                        ("data", c.c_long * 5)]

        class Event(c.Union):
            _fields_ = [("type", c.c_int), ("xclient", ClientMessage), ("pad", c.c_long * 24)]
        self._Event = Event
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise HarnessError("cannot open display %s" % display)
        self.moveresize = x.XInternAtom(self.dpy, b"_NET_WM_MOVERESIZE", 0)
        x.XSelectInput(self.dpy, x.XDefaultRootWindow(self.dpy), 1 << 19)  # SubstructureNotify
        x.XSync(self.dpy, 0)

    def wait(self, timeout):
        """The (x_root, y_root) of the first move request, or None after timeout."""
        # direction 8: _NET_WM_MOVERESIZE_MOVE
        request = self.next_request(timeout, (8,))
        return None if request is None else request[:2]

    def next_request(self, timeout, directions):
        """(x_root, y_root, direction) of the first request in one of directions, or None."""
        ev = self._Event()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.xlib.XPending(self.dpy) > 0:
                self.xlib.XNextEvent(self.dpy, self._c.byref(ev))
                m = ev.xclient
                # 33: ClientMessage
                if ev.type == 33 and m.message_type == self.moveresize and m.data[2] in directions:
                    return (m.data[0], m.data[1], m.data[2])
            time.sleep(0.02)
        return None

    def close(self):
        if self.dpy:
            self.xlib.XCloseDisplay(self.dpy)
            self.dpy = None


class UrlHandlerLog:
    """What the recording default handler was asked to open, one URL a line."""

    def __init__(self, path):
        self.path = path

    def urls(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait_for(self, urls, timeout=30):
        """Waits until every URL of urls has been handed over at least once."""
        want = list(urls)
        try:
            return wait_until(lambda: (lambda got: got if all(u in got for u in want) else None)(
                self.urls()), timeout, 0.1, "the default handler to get %r" % (want,))
        except Timeout:
            raise Timeout("the default handler got %r, not all of %r" % (self.urls(), want))


class NotificationLog:
    """Notifications that the recording notification server received, in order."""

    def __init__(self, path):
        self.path = path

    def records(self):
        try:
            with open(self.path, encoding="ascii") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait(self, count, timeout=30):
        try:
            return wait_until(lambda: (lambda r: r if len(r) >= count else None)(self.records()),
                              timeout, 0.1, "%d notification(s)" % count)
        except Timeout:
            raise Timeout("%d notification(s) arrived, not %d: %r"
                          % (len(self.records()), count, self.records()))


def pango_rendering(markup):
    """(text, formatted) of Pango markup as a server draws it; formatted is the
    text under any attribute. None when the markup does not parse."""
    import gi
    gi.require_version("Pango", "1.0")
    from gi.repository import GLib, Pango
    try:
        _, attrs, text, _ = Pango.parse_markup(markup, -1, "\0")
    except GLib.Error:
        return None
    raw = text.encode()
    formatted = "".join(raw[a.start_index:a.end_index].decode(errors="replace")
                        for a in (attrs.get_attributes() if attrs else []))
    return text, formatted


# ---------------------------------------------------------------------------
# Looking at screenshots


def crop_window(img, geom):
    x, y, w, h = geom
    return img.crop((x, y, x + w, y + h))


def orange_mask(img):
    """An L image: 255 where the pixel is one of the loader's oranges."""
    from PIL import ImageChops
    r, g, b = img.split()
    m = r.point(lambda v: 255 if v >= 200 else 0)
    m = ImageChops.multiply(m, g.point(lambda v: 255 if 90 <= v <= 215 else 0))
    m = ImageChops.multiply(m, b.point(lambda v: 255 if v <= 130 else 0))
    m = ImageChops.multiply(m, ImageChops.subtract(r, b).point(lambda v: 255 if v >= 120 else 0))
    return m


def orange_bands(img, min_count=6):
    """Runs of rows that hold at least min_count orange pixels.

    Returns (top, bottom_exclusive, widest_row_count, centre_x) per run, in
    the image's coordinates.
    """
    m = orange_mask(img)
    w, h = m.size
    data = m.tobytes()
    bands, start, widest, xs = [], None, 0, []
    for y in range(h + 1):
        row = data[y * w:(y + 1) * w] if y < h else b""
        n = row.count(255)
        if n >= min_count:
            if start is None:
                start, widest, xs = y, 0, []
            widest = max(widest, n)
            first = row.find(255)
            last = row.rfind(255)
            xs.append((first + last) / 2)
        elif start is not None:
            bands.append((start, y, widest, sum(xs) / len(xs)))
            start = None
    return bands


# The injected title bar (32 px, with the orange brand icon) covers the top
# of every page; the loader's own content is looked for below it.
_TITLE_BAR_SKIP = 48


def _content_bands(window_img, min_count):
    w, h = window_img.size
    bands = orange_bands(window_img.crop((0, _TITLE_BAR_SKIP, w, h)), min_count)
    return [(t + _TITLE_BAR_SKIP, b + _TITLE_BAR_SKIP, n, cx) for t, b, n, cx in bands]


def find_button(window_img, height=(34, 50), min_width=60):
    """The centre (x, y) in window coordinates of the retry button, or None.

    The button is the only orange band about 42 px high; the brand icon is
    far taller and the progress bar is 3 px.
    """
    for top, bottom, widest, cx in _content_bands(window_img, 6):
        if height[0] <= bottom - top <= height[1] and widest >= min_width:
            return (int(round(cx)), (top + bottom) // 2)
    return None


def has_progress_bar(window_img):
    """Whether the loader's 3 px bar shows an orange slider.

    The bar sits well below the brand icon; the comet's orbit around the icon
    also gives thin orange bands, so only thin bands at least 150 px below the
    top of the first orange band count. The slider runs off the track for a
    moment in each cycle, so a caller looks at more than one screenshot.
    """
    bands = _content_bands(window_img, 10)
    if not bands:
        return False
    art_top = bands[0][0]
    return any(bottom - top <= 6 and top - art_top >= 150 for top, bottom, _, _ in bands[1:])


LOADER_BACKGROUND = (0x0a, 0x0e, 0x18)
# The test panel's /app pages (panel/app*.html).
APP_BACKGROUND = (0x2e, 0x7d, 0x32)
# Points of the loader page that the two radial glows do not reach, relative
# to the window; the injected title bar covers only the top.
_BACKGROUND_POINTS_REL = ((0.015, 0.5), (0.985, 0.5), (0.015, 0.975), (0.985, 0.975))


def background_points(size):
    w, h = size
    return [(int(fx * w), int(fy * h)) for fx, fy in _BACKGROUND_POINTS_REL]


def shows_colour(window_img, colour, tolerance=8):
    return all(max(abs(a - b) for a, b in zip(window_img.getpixel(p), colour)) <= tolerance
               for p in background_points(window_img.size))


# ---------------------------------------------------------------------------
# unittest glue


def binary_from_env():
    b = os.environ.get("NORVEL_BIN")
    if not b:
        build = os.environ.get("NORVEL_BUILD_DIR")
        if build:
            b = os.path.join(build, "Norvel")
    return b


class E2ETestCase(unittest.TestCase):
    """Gives each test a fresh Session (self.s) and cleans it up, failed or not."""

    panel_on_start = True
    favicon = 200
    app_page = "app.html"
    panel_extra_ports = ()
    panel_locations = ""
    window_manager = "openbox"

    def setUp(self):
        binary = binary_from_env()
        if not binary or not os.access(binary, os.X_OK):
            self.fail("NORVEL_BIN does not name the built program: %r" % binary)
        self.binary = binary
        self.s = Session(binary, name=self.id(), window_manager=self.window_manager)
        self.addCleanup(self._finish)
        if self.panel_on_start:
            self.s.panel.start(favicon=self.favicon, app_page=self.app_page,
                               extra_ports=self.panel_extra_ports,
                               locations=self.panel_locations)

    def _finish(self):
        self.s.close()
        base = os.environ.get("NORVEL_E2E_ARTIFACTS")
        if not base and os.environ.get("NORVEL_BUILD_DIR"):
            base = os.path.join(os.environ["NORVEL_BUILD_DIR"], "e2e-artifacts")
        if base:
            self.s.collect(os.path.join(base, self.id()))

    # Shortcuts used by most tests.

    def launch(self, *args, **kw):
        return self.s.launch(*args, **kw)

    def wait_shot(self, wid, predicate, what, timeout=45):
        """Screenshots of the window until predicate(image) holds; returns that image."""
        last = [None]

        def look():
            last[0] = self.window_shot(wid, what)
            return predicate(last[0])
        try:
            wait_until(look, timeout, 0.3, what)
        except Timeout:
            self.fail("the window never showed %s (screenshots in %s)" % (what, self.s.logs))
        return last[0]

    def window_shot(self, wid, label="shot"):
        geom = self.s.geometry(wid)
        return crop_window(self.s.screenshot(label), geom)

    def wait_app(self, timeout=60, count=1):
        """Waits until the test panel's /app page has loaded and reported."""
        return self.s.panel.wait_report("app", timeout, count)

    def stop(self, program):
        program.terminate()
        self.assertFalse(program.alive())


# ---------------------------------------------------------------------------
# Downloads


class BrokenUpstream(_HeldProbe):
    """A plain HTTP upstream for the panel that never sends a whole body.

    /broken/drop/<name> promises more bytes than it sends and closes the
    connection; /broken/hold/<name> sends part of the body and then waits
    until close(). `location` is the nginx block that routes /broken/ here.
    """

    PROMISED = 1 << 20
    SENT = 64 * 1024

    def __init__(self):
        super().__init__()
        self.location = ("location /broken/ { proxy_pass http://127.0.0.1:%d; "
                         "proxy_buffering off; proxy_read_timeout 600s; }" % self.port)

    def _answer(self, conn):
        with conn:
            try:
                head = conn.recv(65536).decode(errors="replace")
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\n"
                             b"Content-Length: %d\r\n\r\n" % self.PROMISED + b"x" * self.SENT)
            except OSError:
                return
            if " /broken/hold/" in head:
                self.released.wait(600)


def write_user_dirs(session, **dirs):
    """user-dirs.dirs in the session's config home, e.g. DOWNLOAD="$HOME/Downloads"."""
    with open(os.path.join(session.config_home, "user-dirs.dirs"), "w") as f:
        for key, value in dirs.items():
            f.write('XDG_%s_DIR="%s"\n' % (key, value))


# ---------------------------------------------------------------------------
# Failing services


def start_refusing_notification_server(session, timeout=30):
    """A notification server on the session's bus that refuses every notification
    with a D-Bus error of its own (REFUSED_NOTIFICATION names it)."""
    script = os.path.join(session.root, "refusing_notifications.py")
    with open(script, "w") as f:
        f.write(_REFUSING_SERVER)
    session._spawn("refusing-notifications", [sys.executable, script], env=session._base_env())
    session.wait_notification_name(timeout)


REFUSED_NOTIFICATION = ("GDBus.Error:org.freedesktop.Notifications.Error.Refused: "
                        "Bildirimler kapal\u0131")

_REFUSING_SERVER = """
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
IFACE = "org.freedesktop.Notifications"
bus = dbus.SessionBus()
class Server(dbus.service.Object):
    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        raise dbus.exceptions.DBusException("Bildirimler kapal\u0131", name=IFACE + ".Error.Refused")
    @dbus.service.method(IFACE, out_signature="as")
    def GetCapabilities(self):
        return ["body"]
    @dbus.service.method(IFACE, out_signature="ssss")
    def GetServerInformation(self):
        return ("refusing", "norvel-test", "1", "1.2")
server = Server(bus, "/org/freedesktop/Notifications")
name = dbus.service.BusName(IFACE, bus)
GLib.MainLoop().run()
"""


# ---------------------------------------------------------------------------
# The main window's own frame: early frames and resize drags


def grab_screen(session, rect=None):
    """The screen, or its (x, y, width, height) rect, as a PIL image, in some milliseconds."""
    from PIL import ImageGrab
    bbox = None if rect is None else (rect[0], rect[1], rect[0] + rect[2], rect[1] + rect[3])
    return ImageGrab.grab(bbox=bbox, xdisplay=session.display).convert("RGB")


def grab_frames(session, seconds, rect=None, label="frame", keep_every=5, done=None):
    """Grabs one after another for `seconds`, or until done(image) has held for the
    last second, as (time.monotonic(), image); every keep_every-th is kept in the logs."""
    frames = []
    deadline = time.monotonic() + seconds
    since = None
    while time.monotonic() < deadline:
        now = time.monotonic()
        frames.append((now, grab_screen(session, rect)))
        if done is not None and since is None and done(frames[-1][1]):
            since = now
        if since is not None and now - since >= 1.0:
            break
    for i, (_, img) in enumerate(frames):
        if i % keep_every == 0 or i == len(frames) - 1:
            path = os.path.join(session.logs, "%s-%03d.png" % (label, i))
            img.save(path)
            session.screenshots.append(path)
    return frames


# _NET_WM_MOVERESIZE directions.
RESIZE_TOP_LEFT, RESIZE_TOP, RESIZE_TOP_RIGHT, RESIZE_RIGHT = 0, 1, 2, 3
RESIZE_BOTTOM_RIGHT, RESIZE_BOTTOM, RESIZE_BOTTOM_LEFT, RESIZE_LEFT = 4, 5, 6, 7


# Past GTK's drag threshold (8 px) with room to spare.
DRAG_PAST_THRESHOLD = 16


def _towards(start, end, distance):
    """The point distance pixels from start on the way to end."""
    dx, dy = end[0] - start[0], end[1] - start[1]
    length = max(1.0, (dx * dx + dy * dy) ** 0.5)
    return (start[0] + round(dx * distance / length), start[1] + round(dy * distance / length))


def move_in_steps(xc, start, end, steps=12):
    """Moves the pointer from start to end in even steps, as a hand would."""
    for i in range(1, steps + 1):
        xc.move(start[0] + (end[0] - start[0]) * i // steps,
                start[1] + (end[1] - start[1]) * i // steps)
        time.sleep(0.03)


def pointer_drag(session, start, end, timeout=5):
    """Presses at start, moves in steps to end and releases there.

    Returns the direction of the move/resize request that the press made the
    program send to the window manager, or None when it sent none.
    """
    xc = session._xclient()
    watch = _MoveResizeWatch(session.display)
    try:
        xc.move(*start)
        time.sleep(0.2)
        xc.button(1, True)
        asked = watch.next_request(timeout, range(9))
        move_in_steps(xc, start, end)
        time.sleep(0.3)
    finally:
        xc.button(1, False)
        watch.close()
    return None if asked is None else asked[2]


def bright_rows(img, threshold=200):
    """Rows of img holding a pixel whose three channels are all at least threshold."""
    from PIL import ImageChops
    r, g, b = img.split()
    m = ImageChops.darker(ImageChops.darker(r, g), b).point(lambda v: 255 if v >= threshold else 0)
    w, h = m.size
    data = m.tobytes()
    return [y for y in range(h) if 255 in data[y * w:(y + 1) * w]]


# ---------------------------------------------------------------------------
# A plain http server on loopback: another site that a page may try to reach


class LoopbackHttp:
    """Serves a small page over http on 127.0.0.1:port and records each path asked for."""

    def __init__(self, port):
        import http.server
        paths = self._paths = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                paths.append(self.path)
                body = b"<!doctype html><title>loopback</title><p>another site"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.port = port
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def paths(self):
        return list(self._paths)

    def close(self):
        self._server.shutdown()
        self._server.server_close()


def _exit_on_sigterm():
    def on_signal(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, on_signal)


# ---------------------------------------------------------------------------
# Process life: where the single-instance guard lives, silent peers


def file_name_piece(text):
    """A text as the program puts it into a file name (letters, digits, ._- kept)."""
    keep = set(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-")
    return "".join(chr(b) if b in keep else "%%%02X" % b for b in text.encode())


def instance_folder_fallback(runtime_dir, root="/tmp"):
    """The private folder the guard falls back to when runtime_dir cannot serve."""
    h = 14695981039346656037
    for b in os.fsencode(runtime_dir):
        h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return os.path.join(root, "%s-%d-%016x" % (APP_ID, os.geteuid(), h))


def instance_socket(folder, display):
    return os.path.join(folder, "%s.%s-siw" % (APP_ID, file_name_piece(display)))


def silent_peers(path, count):
    """Connections to a Unix socket that never send a byte; close them when done."""
    peers = []
    for _ in range(count):
        c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        c.connect(path)
        peers.append(c)
    return peers

# ---------------------------------------------------------------------------
# The notification area: a test watcher and host on the session bus


SNI_IFACE = "org.kde.StatusNotifierItem"
SNI_WATCHER = "org.kde.StatusNotifierWatcher"
DBUSMENU_IFACE = "com.canonical.dbusmenu"

_TRAY_WATCHER = r"""
import json, os, sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
LOG = sys.argv[1]
IFACE = "org.kde.StatusNotifierWatcher"
bus = dbus.SessionBus()

def record(**rec):
    fd = os.open(LOG, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    os.write(fd, (json.dumps(rec) + "\n").encode())
    os.close(fd)

class Watcher(dbus.service.Object):
    items = []
    @dbus.service.method(IFACE, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        self.items.append(str(service))
        record(ev="item", service=str(service), sender=str(sender))
        self.StatusNotifierItemRegistered(service)
    @dbus.service.method(IFACE, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass
    @dbus.service.signal(IFACE, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass
    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, name):
        return self.GetAll(iface)[name]
    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, iface):
        return {"RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                "IsStatusNotifierHostRegistered": True, "ProtocolVersion": dbus.Int32(0)}

watcher = Watcher(bus, "/StatusNotifierWatcher")
name = dbus.service.BusName(IFACE, bus)
record(ev="ready")
GLib.MainLoop().run()
"""


class TrayWatcher:
    """A StatusNotifierWatcher of our own, in a process of its own, that
    records every item registered with it."""

    def __init__(self, session, name="tray-watcher"):
        self.session = session
        d = os.path.join(session.root, name)
        os.makedirs(d, exist_ok=True)
        self.log_path = os.path.join(d, "watcher.jsonl")
        script = os.path.join(d, "watcher.py")
        with open(script, "w") as f:
            f.write(_TRAY_WATCHER)
        self.proc = session._spawn(name, [sys.executable, script, self.log_path],
                                   env=session._base_env())
        wait_until(lambda: self.records("ready"), 30, 0.05, "the test watcher to own its name")

    def records(self, ev="item"):
        try:
            with open(self.log_path) as f:
                return [r for r in map(json.loads, f) if r["ev"] == ev]
        except FileNotFoundError:
            return []

    def wait_item(self, count=1, timeout=60):
        """The bus name of the count-th item registered."""
        return wait_until(lambda: len(self.records()) >= count and self.records()[count - 1],
                          timeout, 0.05, "item %d to register with the watcher" % count)["service"]

    def stop(self):
        kill_pids([self.proc.pid], grace=3)
        self.proc.wait(5)


class TrayHost:
    """What a panel asks of an item and its menu, as blocking D-Bus calls."""

    def __init__(self, session):
        import dbus
        self.dbus = dbus
        self.bus = dbus.bus.BusConnection(session.bus_address)

    def close(self):
        self.bus.close()

    def _item(self, service):
        return self.bus.get_object(service, "/StatusNotifierItem", introspect=False)

    def properties(self, service):
        return self._item(service).GetAll(SNI_IFACE, dbus_interface=self.dbus.PROPERTIES_IFACE)

    def property(self, service, name):
        """One property, read with Get as Qt hosts do."""
        return self._item(service).Get(SNI_IFACE, name, dbus_interface=self.dbus.PROPERTIES_IFACE)

    def activate(self, service, x=0, y=0, method="Activate"):
        getattr(self._item(service), method)(self.dbus.Int32(x), self.dbus.Int32(y),
                                              dbus_interface=SNI_IFACE)

    def _menu(self, service):
        path = self.properties(service)["Menu"]
        return self.bus.get_object(service, path, introspect=False)

    def menu_items(self, service):
        """[(id, label, toggle-type, toggle-state)] of the top level, in order."""
        _, (_, _, children) = self._menu(service).GetLayout(
            0, -1, self.dbus.Array([], signature="s"), dbus_interface=DBUSMENU_IFACE)
        out = []
        for child in children:
            item_id, props, _ = child
            out.append((int(item_id), str(props.get("label", "")),
                        str(props.get("toggle-type", "")), int(props.get("toggle-state", -1))))
        return out

    def click_menu(self, service, label):
        """Sends "clicked" for the item with that label, as panels do."""
        ids = [i for i, text, _, _ in self.menu_items(service) if text == label]
        if len(ids) != 1:
            raise HarnessError("no single menu item labelled %r" % label)
        self._menu(service).EventGroup(
            [(self.dbus.Int32(ids[0]), "clicked", self.dbus.Int32(0, variant_level=1),
              self.dbus.UInt32(0))], dbus_interface=DBUSMENU_IFACE,
            signature="a(isvu)")


def active_window(session):
    """The window the window manager has given the focus (_NET_ACTIVE_WINDOW), or None."""
    out = session.x("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False).stdout.decode()
    m = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
    return int(m.group(1), 16) if m else None


def stacking(session):
    """Managed windows bottom to top (_NET_CLIENT_LIST_STACKING)."""
    out = session.x("xprop", "-root", "_NET_CLIENT_LIST_STACKING").stdout.decode()
    return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]


def cover_window(session):
    """A window of another program over the whole screen, focused; returns its id."""
    before = set(session.client_windows())
    w, h = SCREEN
    session._spawn("cover", ["xmessage", "-geometry", "%dx%d+0+0" % (w, h), "cover"],
                   env=session._base_env())
    return wait_until(lambda: (sorted(set(session.client_windows()) - before) or [None])[0],
                      20, 0.1, "the cover window")


XFCE_PANEL_SIZE = 32

_XFCE_PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="%d"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
""" % XFCE_PANEL_SIZE


def start_xfce_panel(session, timeout=30):
    """xfce4-panel with one panel along the top whose only plugin is the
    notification area; returns once its watcher owns its name. The session's
    bus starts xfconfd with the session's own home, so it reads this config."""
    d = os.path.join(session.config_home, "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "xfce4-panel.xml"), "w") as f:
        f.write(_XFCE_PANEL_CONFIG)
    session._spawn("xfce4-panel", ["xfce4-panel", "--disable-wm-check"], env=session._base_env())
    session.wait_bus_name(SNI_WATCHER, timeout, "xfce4-panel's notification area")


def pointer_to(session, x, y):
    """Moves the pointer with XTEST, as a hand on the mouse would."""
    session._xclient().move(x, y)


def changed_box(before, after, threshold=40):
    """The bounding box (x0, y0, x1, y1) of the pixels that differ between two
    images of one size, or None."""
    from PIL import ImageChops
    diff = ImageChops.difference(before, after).convert("L")
    return diff.point(lambda v: 255 if v >= threshold else 0).getbbox()


# ---------------------------------------------------------------------------
# Printing: a CUPS daemon of the test's own with a cups-pdf queue


CUPS_PDF_CONF = "/etc/cups/cups-pdf.conf"
CUPS_PDF_PPD = "lsb/usr/cups-pdf/CUPS-PDF_opt.ppd"
PDF_JOB = re.compile(r"-job_(\d+)\.pdf$")


class PrintSpooler:
    """cupsd on a socket in the session's folder, its queue PDF (cups-pdf) the
    default printer when asked for; the PDFs land in self.out. The program
    finds it through env()."""

    def __init__(self, session):
        self.session = session
        # The filters run as lp: they must reach the spool and the PPD, which
        # the session's own folder (root only) would keep from them.
        self.dir = tempfile.mkdtemp(prefix="norvel-cups-")
        os.chmod(self.dir, 0o755)
        self.socket = os.path.join(self.dir, "cups.sock")
        self.out = os.path.join(self.dir, "pdf")
        self.proc = None
        self._mounted = False

    def env(self):
        return {"CUPS_SERVER": self.socket}

    def _client_env(self):
        env = dict(os.environ)
        env.update(self.env())
        return env

    def client(self, *cmd, check=True):
        return run(list(cmd), env=self._client_env(), check=check)

    def _write_config(self):
        d = self.dir
        for sub in ("etc", "etc/ppd", "spool", "cache", "state", "log"):
            os.makedirs(os.path.join(d, sub), exist_ok=True)
        temp = os.path.join(d, "spool", "tmp")
        os.makedirs(temp, exist_ok=True)
        lp_gid = int(run(["getent", "group", "lp"]).stdout.decode().split(":")[2])
        for path in (os.path.join(d, "spool"), temp):
            os.chown(path, 0, lp_gid)
            os.chmod(path, 0o1770)
        os.makedirs(self.out, exist_ok=True)
        os.chmod(self.out, 0o1777)
        conf = os.path.join(d, "etc", "cupsd.conf")
        with open(conf, "w") as f:
            f.write(f"""Listen {self.socket}
LogLevel debug
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
""")
        files = os.path.join(d, "etc", "cups-files.conf")
        with open(files, "w") as f:
            f.write(f"""ServerRoot {d}/etc
RequestRoot {d}/spool
TempDir {temp}
CacheDir {d}/cache
StateDir {d}/state
ServerBin /usr/lib/cups
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
AccessLog {d}/log/access_log
ErrorLog {d}/log/error_log
PageLog {d}/log/page_log
User lp
Group lp
SystemGroup root
""")
        # cups-pdf reads its settings from a fixed path: ours covers it in
        # this test's mount namespace only.
        pdf_conf = os.path.join(d, "cups-pdf.conf")
        with open(pdf_conf, "w") as f:
            f.write(f"Out {self.out}\nAnonDirName {self.out}\nLabel 2\nUserUMask 0000\n"
                    "Grp lp\nDecodeHexStrings 1\n")
        run(["mount", "--bind", pdf_conf, CUPS_PDF_CONF])
        self._mounted = True
        return conf, files

    def start(self, printer=True, timeout=30):
        """Starts the daemon; with printer, adds the queue PDF as the default."""
        conf, files = self._write_config()
        self.proc = self.session._spawn("cupsd", ["cupsd", "-f", "-c", conf, "-s", files])

        def up():
            if self.proc.poll() is not None:
                raise HarnessError("cupsd ended (%d): %s" % (
                    self.proc.returncode, _tail(os.path.join(self.dir, "log", "error_log"))))
            return self.client("lpstat", "-r", check=False).returncode == 0
        wait_until(up, timeout, 0.2, "cupsd to answer on %s" % self.socket)
        if printer:
            self.client("lpadmin", "-p", "PDF", "-E", "-v", "cups-pdf:/", "-m", CUPS_PDF_PPD,
                        "-o", "pdftops-renderer-default=pdftocairo")
            self.client("lpadmin", "-d", "PDF")
        return self

    def reject_jobs(self):
        self.client("cupsreject", "PDF")

    def stop_queue(self):
        """The queue still takes jobs but holds them: an offline printer."""
        self.client("cupsdisable", "PDF")

    def pause(self):
        """SIGSTOP: the socket still takes connections, nothing answers."""
        os.kill(self.proc.pid, signal.SIGSTOP)

    def resume(self):
        os.kill(self.proc.pid, signal.SIGCONT)

    def pdfs(self):
        """The finished PDFs, oldest job first."""
        found = []
        for name in os.listdir(self.out):
            m = PDF_JOB.search(name)
            if m:
                found.append((int(m.group(1)), os.path.join(self.out, name)))
        return [path for _, path in sorted(found)]

    def wait_pdfs(self, count, timeout=60):
        def written():
            # cups-pdf writes in place: a PDF is whole once it ends with %EOF.
            paths = self.pdfs()
            if len(paths) < count:
                return None
            for path in paths:
                with open(path, "rb") as f:
                    f.seek(0, os.SEEK_END)
                    f.seek(max(0, f.tell() - 64))
                    if b"%EOF" not in f.read():
                        return None
            return paths
        return wait_until(written, timeout, 0.2, "%d PDF(s) from the printer" % count)

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            with contextlib.suppress(OSError):
                self.resume()
        with contextlib.suppress(OSError):
            shutil.copy(os.path.join(self.dir, "log", "error_log"),
                        os.path.join(self.session.logs, "cups-error.log"))
        if self._mounted:
            run(["umount", CUPS_PDF_CONF], check=False)
            self._mounted = False
        if self.proc is not None:
            kill_pids([self.proc.pid], grace=3)
            self.proc = None
        shutil.rmtree(self.dir, ignore_errors=True)


def pdf_page_size_mm(path, shown=False):
    """(width, height) of the PDF's first page in millimetres; with shown, as a
    viewer shows it, turned by the page's rotation."""
    out = run(["pdfinfo", path]).stdout.decode()
    m = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", out)
    if not m:
        raise HarnessError("pdfinfo gave no page size: %s" % out)
    size = tuple(float(v) * 25.4 / 72 for v in m.groups())
    rotation = re.search(r"Page rot:\s+(\d+)", out)
    if shown and rotation and int(rotation.group(1)) % 180 == 90:
        size = size[::-1]
    return size


def pdf_text(path):
    return run(["pdftotext", "-layout", path, "-"]).stdout.decode()


def pdf_page_image(path, dpi=72):
    """The first page as a PIL RGB image at dpi."""
    from PIL import Image
    base = path + ".page"
    run(["pdftoppm", "-png", "-r", str(dpi), "-f", "1", "-l", "1", "-singlefile", path, base])
    return Image.open(base + ".png").convert("RGB")


# ---------------------------------------------------------------------------
# Update service: a feed and signed packages under /indir/ of the test panel


import base64  # noqa: E402

UPDATE_FEED_PATH = "/indir/latest.json"


def update_test_binary():
    """The program linked with the tests' own update key (NORVEL_UPDATE_TEST_BIN)."""
    return os.environ.get("NORVEL_UPDATE_TEST_BIN")


class UpdateFeed:
    """What the test panel serves under /indir/: the feed, packages signed with
    the tests' key (NORVEL_UPDATE_TEST_KEY), and the page's install order.

    The package is an installer script that records its arguments, its start
    time and whether the single-instance lock and socket were free."""

    def __init__(self, session):
        self.session = session
        self.dir = os.path.join(session.root, "indir")
        os.makedirs(self.dir, exist_ok=True)
        self.installer_dir = os.path.join(session.root, "installer")
        os.makedirs(self.installer_dir, exist_ok=True)
        self.key = os.environ.get("NORVEL_UPDATE_TEST_KEY")
        self._silent = None

    def locations(self, feed="file"):
        """nginx blocks for the panel: feed "file" (latest.json), a status
        code to answer with, or "silent" (a peer that never answers)."""
        if feed == "file":
            first = ""
        elif feed == "silent":
            self._silent = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self._silent.bind(("127.0.0.1", 0))
            self._silent.listen(16)
            first = ("location = %s { proxy_pass http://127.0.0.1:%d; "
                     "proxy_read_timeout 600s; }\n" % (UPDATE_FEED_PATH,
                                                        self._silent.getsockname()[1]))
        else:
            first = "location = %s { return %d; }\n" % (UPDATE_FEED_PATH, int(feed))
        return first + "location /indir/ { alias %s/; }\n" % self.dir

    def installer_script(self):
        d = shlex.quote(self.installer_dir)
        return ("#!/bin/sh\n"
                "date +%%s.%%N > %s/time\n"
                "lock=free\n"
                "for f in \"$XDG_RUNTIME_DIR\"/%s*-sim; do\n"
                "  [ -e \"$f\" ] || continue\n"
                "  flock -n \"$f\" true || lock=held\n"
                "done\n"
                "for f in \"$XDG_RUNTIME_DIR\"/%s*-siw; do\n"
                "  [ -e \"$f\" ] && lock=\"$lock socket\"\n"
                "done\n"
                "echo \"$lock\" > %s/lock\n"
                "printf '%%s\\n' \"$@\" > %s/args.part && mv %s/args.part %s/args\n"
                % (d, APP_ID, APP_ID, d, d, d, d)).encode()

    def signing_time(self):
        """A time later than the test program's release time, as its packages need."""
        released = int(os.environ.get("NORVEL_UPDATE_TEST_RELEASE_TIME", "0"))
        return max(int(time.time()), released + 1)

    def sign(self, path, trusted_comment=None):
        """minisign's signature file; the trusted comment in minisign's own form
        ("timestamp:<seconds>\tfile:<name>") unless one is given."""
        sig = path + ".minisig"
        if trusted_comment is None:
            trusted_comment = "timestamp:%d\tfile:%s" % (self.signing_time(),
                                                         os.path.basename(path))
        run(["minisign", "-S", "-q", "-s", self.key, "-m", path, "-x", sig,
             "-t", trusted_comment])
        with open(sig, "rb") as f:
            return f.read()

    def publish(self, version, notes="Yenilikler", package=None, tamper=False,
                url=None, platform="linux-x86_64", trusted_comment=None):
        """Writes a package and the feed announcing it; returns the package's path."""
        data = package if package is not None else self.installer_script()
        path = os.path.join(self.dir, "norvel-%s.run" % version)
        with open(path, "wb") as f:
            f.write(data)
        signature = self.sign(path, trusted_comment)
        if tamper:
            with open(path, "wb") as f:
                f.write(data + b"# one more line\n")
        feed = {"version": version, "pub_date": "2026-12-01T10:00:00Z",
                "platforms": {platform: {
                    "url": url or "https://%s/indir/norvel-%s.run" % (HOST, version),
                    "signature": base64.b64encode(signature).decode()}}}
        if notes is not None:
            feed["notes"] = notes
        with open(os.path.join(self.dir, "latest.json"), "w") as f:
            json.dump(feed, f)
        return path

    def order_install(self):
        with open(os.path.join(self.dir, "do"), "w") as f:
            f.write("install\n")

    def installer_ran(self):
        return os.path.exists(os.path.join(self.installer_dir, "args"))

    def installer_record(self):
        """(arguments, start time, lock state) of the installer's run."""
        def read(name):
            with open(os.path.join(self.installer_dir, name)) as f:
                return f.read()
        return read("args").splitlines(), float(read("time")), read("lock").strip()

    def close(self):
        if self._silent is not None:
            self._silent.close()
            self._silent = None


# ---------------------------------------------------------------------------
# Backups: export contents made from a seed, plans for panel/backup.html

EXPORT_BLOCK = 65536


def export_block(seed):
    """The seed's 64 KiB block, as panel/backup.html's block() makes it (xorshift32)."""
    x = (seed & 0xFFFFFFFF) or 1
    out = bytearray(EXPORT_BLOCK)
    for i in range(0, EXPORT_BLOCK, 4):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out[i:i + 4] = x.to_bytes(4, "little")
    return bytes(out)


def export_content(seed, size):
    """The bytes panel/backup.html sends for {seed, size}: block k rotated left by k."""
    b = export_block(seed)
    parts, at, k = [], 0, 0
    while at < size:
        r = k % EXPORT_BLOCK
        parts.append((b[r:] + b[:r])[:size - at])
        at += EXPORT_BLOCK
        k += 1
    return b"".join(parts)


def serve_backup_plan(session, steps, loop=False):
    """Writes the plan panel/backup.html runs and starts the panel serving it."""
    d = os.path.join(session.root, "plan")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "steps.json"), "w") as f:
        json.dump({"steps": steps, "loop": loop}, f)
    session.panel.start(app_page="backup.html",
                        locations="        location /plan/ { alias %s/; }\n" % d)


def install_folder_handler(session, name="norvel-test-folders"):
    """Makes a recording program the user's default file browser (inode/directory).

    Install it before the program starts. Returns a UrlHandlerLog of the
    folder paths it was given.
    """
    return session.install_handler(name, ["inode/directory"], "%f")


# ---------------------------------------------------------------------------
# Web content processes of a program


def web_content_pids(pid):
    """The program's web content processes, by pid, lowest first."""
    return sorted(p for p in descendants(pid)
                  if (_read_proc(p, "comm") or b"").startswith(b"WebKitWebProces"))


# ---------------------------------------------------------------------------
# Key chords that a busy machine cannot reshape


_MODIFIER_KEYSYMS = {"alt": "Alt_L", "ctrl": "Control_L", "shift": "Shift_L",
                     "super": "Super_L"}


def press_keys(session, keys):
    """Presses a chord in xdotool's syntax ("alt+F4", "ctrl+a", "Tab") and lets
    it go, to the window that has the focus.

    All the presses and releases go to the X server in one batch: a key held
    past the auto-repeat delay (660 ms) would repeat, and a spawned xdotool
    that the machine stops between a press and its release holds it that long.
    """
    xc = session._xclient()
    c, xlib, xtst = xc._c, xc.xlib, xc.xtst
    xlib.XStringToKeysym.restype = c.c_ulong
    xlib.XStringToKeysym.argtypes = [c.c_char_p]
    xlib.XKeysymToKeycode.restype = c.c_ubyte
    xlib.XKeysymToKeycode.argtypes = [c.c_void_p, c.c_ulong]
    xtst.XTestFakeKeyEvent.argtypes = [c.c_void_p, c.c_uint, c.c_int, c.c_ulong]
    codes = []
    for name in keys.split("+"):
        keysym = xlib.XStringToKeysym(_MODIFIER_KEYSYMS.get(name.lower(), name).encode())
        code = xlib.XKeysymToKeycode(xc.dpy, keysym) if keysym else 0
        if not code:
            raise HarnessError("no key for %r in %r" % (name, keys))
        codes.append(code)
    for code in codes:
        xtst.XTestFakeKeyEvent(xc.dpy, code, 1, 0)
    for code in reversed(codes):
        xtst.XTestFakeKeyEvent(xc.dpy, code, 0, 0)
    xlib.XSync(xc.dpy, 0)


def main():
    enter_namespace()
    _exit_on_sigterm()
    try:
        unittest.main(buffer=False)
    finally:
        if World._instance is not None:
            World._instance.close()


# ---------------------------------------------------------------------------
# run-panel: the program against the test panel, for a person to look at


def _run_panel(args):
    # The person's own display and bus may listen on abstract sockets, which
    # a network namespace of our own would not reach.
    enter_namespace(own_network=False)
    binary = args.bin
    if not os.access(binary, os.X_OK):
        raise SystemExit("no program at %s (build first)" % binary)
    real_display = os.environ.get("DISPLAY")
    session = Session(binary, name="run-panel", use_display=real_display or None,
                      use_bus=os.environ.get("DBUS_SESSION_BUS_ADDRESS") if real_display else None)
    interrupted = False
    _exit_on_sigterm()
    try:
        session.panel.start()
        log("test panel on https://%s/ (127.0.0.1:443); profile in %s" % (HOST, session.home))
        log("display %s%s" % (session.display, "" if real_display else " (Xvfb)"))
        prog = session.launch(*args.args, inherit_output=True)
        shot_at = None if real_display else time.monotonic() + args.screenshot_after
        while prog.alive():
            if shot_at is not None and time.monotonic() >= shot_at:
                shot_at = None
                path = args.screenshot or os.path.join(
                    tempfile.gettempdir(), "norvel-run-%s.png" % time.strftime("%Y%m%d-%H%M%S"))
                session.x("import", "-display", session.display, "-window", "root",
                          "png:" + path, timeout=60)
                log("screenshot saved to %s" % path)
            time.sleep(0.2)
        log("the program ended with %s" % prog.returncode)
        return prog.returncode if prog.returncode >= 0 else 128 - prog.returncode
    except KeyboardInterrupt:
        interrupted = True
        return 130
    finally:
        if interrupted:
            log("stopping")
        session.close()
        World.get().close()


def _cli():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = ap.add_subparsers(dest="cmd", required=True)
    rp = sub.add_parser("run-panel", help="run the program against the local test panel")
    rp.add_argument("--bin", default=os.path.join("build", "Norvel"))
    rp.add_argument("--screenshot-after", type=float, default=8.0,
                    help="seconds after start for the Xvfb screenshot")
    rp.add_argument("--screenshot", help="where to save the Xvfb screenshot")
    rp.add_argument("args", nargs="*", help="arguments for the program")
    args = ap.parse_args()
    if args.cmd == "run-panel":
        args.bin = os.path.abspath(args.bin)
        sys.exit(_run_panel(args))


if __name__ == "__main__":
    _cli()
