#!/usr/bin/env python3
"""Measures every row of the bench table in one run; bench/run builds and calls it.

usage: measure.py BIN_DIR OUT_FILE"""
import atexit, json, os, shutil, signal, socket, statistics, subprocess, sys, tempfile, threading, time, urllib.request

BIN = os.path.abspath(sys.argv[1])
OUT = sys.argv[2]
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CALLS = int(os.environ.get("BENCH_CALLS", "24"))
STARTS = int(os.environ.get("BENCH_STARTS", "5"))
SETTLE = float(os.environ.get("BENCH_SETTLE", "15"))
GPU_FLAGS = ["--disable-gpu"]
work = tempfile.mkdtemp(prefix="orvanta-bench-")
started = []  # every process we started, killed at the end


def cleanup(*_):
    for p in reversed(started):
        kill_tree(p.pid)
    try:
        stop_ours()
    except NameError:
        pass
    shutil.rmtree(work, ignore_errors=True)


atexit.register(cleanup)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
signal.signal(signal.SIGINT, lambda *_: sys.exit(1))


def mono():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p


def start(args, env=None, **kw):
    p = subprocess.Popen(args, env=env, start_new_session=True, stdout=kw.pop("stdout", subprocess.DEVNULL),
                         stderr=kw.pop("stderr", subprocess.DEVNULL), **kw)
    started.append(p)
    return p


def children():
    tree = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                ppid = int(open(f"/proc/{d}/stat").read().rsplit(")", 1)[1].split()[1])
                tree.setdefault(ppid, []).append(int(d))
            except OSError:
                pass
    return tree


def tree_of(pid):
    tree, out, todo = children(), [], [pid]
    while todo:
        p = todo.pop(); out.append(p); todo += tree.get(p, [])
    return out


def pids_of_exe(path):
    found = []
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                if os.readlink(f"/proc/{d}/exe") == path:
                    found.append(int(d))
            except OSError:
                pass
    return found


def kill_tree(pid):
    for p in reversed(tree_of(pid)):
        try: os.kill(p, signal.SIGKILL)
        except OSError: pass


def pss_mib(pid):
    total, n = 0, 0
    for p in tree_of(pid):
        try:
            for line in open(f"/proc/{p}/smaps_rollup"):
                if line.startswith("Pss:"):
                    total += int(line.split()[1]); n += 1; break
        except OSError:
            pass
    return total / 1024, n


def http(path, body=None):
    req = urllib.request.Request(f"{SERVICE}{path}", data=body, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.read()


def marks_after(t0):
    return [m["monoNs"] for m in json.loads(http("/bench/marks")) if m["what"] == "main-script" and m["monoNs"] > t0]


def push(method, arg):
    http("/demo/push", json.dumps({"method": method, "arg": arg}).encode())


# ---- display, watcher, service ----
# A display number nobody holds; another Xvfb of the machine may take one at the same moment, so
# the next is tried when this one does not come up.
display = None
for n in range(140, 200):
    if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
        continue
    xvfb = start(["Xvfb", f":{n}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"])
    for _ in range(100):
        if xvfb.poll() is not None or os.path.exists(f"/tmp/.X11-unix/X{n}"):
            break
        time.sleep(0.05)
    if xvfb.poll() is None and os.path.exists(f"/tmp/.X11-unix/X{n}"):
        display = f":{n}"
        break
if display is None:
    sys.exit("no virtual display")
base_env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QTWEBENGINE_DISABLE_SANDBOX="1",
                QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox " + " ".join(GPU_FLAGS))
base_env.pop("WAYLAND_DISPLAY", None)

maps = []  # (mono ns, width, height, title)
maps_lock = threading.Condition()
# The display may take a moment to accept its first client.
for _ in range(40):
    watch = start([os.path.join(BIN, "x_map_watch")], env=base_env, stdout=subprocess.PIPE, text=True)
    if watch.stdout.readline().strip() == "ready":
        break
    time.sleep(0.25)
else:
    sys.exit("x_map_watch cannot connect to " + display)


def read_maps():
    for line in watch.stdout:
        f = line.rstrip("\n").split(" ", 4)
        if len(f) == 5 and f[1] == "map":
            w_, h_ = f[3].split("x")
            with maps_lock:
                maps.append((int(f[0]), int(w_), int(h_), f[4])); maps_lock.notify_all()


threading.Thread(target=read_maps, daemon=True).start()


def wait_map(t0, pred, timeout):
    end = time.time() + timeout
    with maps_lock:
        while True:
            for m in maps:
                if m[0] > t0 and pred(m):
                    return m[0]
            left = end - time.time()
            if left <= 0:
                return None
            maps_lock.wait(left)


port = free_port()
SERVICE = f"http://127.0.0.1:{port}"
start([os.path.join(BIN, "orvanta_service"), "--port", str(port), "--bench-marks", "on"],
      stderr=open(os.path.join(work, "service.log"), "w"))
for _ in range(100):
    try: http("/bench/marks"); break
    except OSError: time.sleep(0.05)

app = os.path.join(work, "app")
os.makedirs(app)
for name in ("Orvanta_Vexa", "OrvantaStart_Vexa"):
    shutil.copy2(os.path.join(BIN, name), app)
CLIENT = os.path.join(app, "Orvanta_Vexa")


def home_env(tag):
    h = os.path.join(work, tag)
    env = dict(base_env, HOME=h, XDG_CONFIG_HOME=h + "/config", XDG_DATA_HOME=h + "/data",
               XDG_CACHE_HOME=h + "/cache", XDG_RUNTIME_DIR=h + "/run", TMPDIR=h + "/tmp",
               ORVANTA_VEXA_INSTANCE_DIR=h + "/tmp")
    for d in ("config", "data", "cache", "run", "tmp"):
        os.makedirs(f"{h}/{d}", mode=0o700, exist_ok=True)
    return env


def start_ours(tag):
    t0 = mono()
    start([os.path.join(app, "OrvantaStart_Vexa"), f"[VerSrvIpPort=127.0.0.1:{port}]", "[URL=http://127.0.0.1]",
           f"[PORT={port}]"], env=home_env(tag), cwd=app, stderr=open(os.path.join(work, tag + ".err"), "w"))
    return t0


def stop_ours():
    for p in pids_of_exe(CLIENT) + pids_of_exe(os.path.join(app, "OrvantaStart_Vexa")):
        kill_tree(p)
    time.sleep(0.5)


def is_frame(m):
    return m[1] >= 1000 and m[2] >= 700


def wait_mark(t0, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        got = marks_after(t0)
        if got:
            return got[0]
        time.sleep(0.05)
    return None


CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
MAIN_URL = f"{SERVICE}/service?clientType=WI"


def chromium(profile, url):
    return start([CHROMIUM, "--no-sandbox", *GPU_FLAGS, f"--user-data-dir={profile}", "--no-first-run",
                  "--no-default-browser-check", "--password-store=basic", f"--app={url}"], env=home_env("chromium-home"))


results = {}
raw = {}

# ---- rows 3 and 4: start-up ----
ours_script, ours_frame, peer_script = [], [], []
for i in range(STARTS):
    t0 = start_ours(f"start{i}")
    m = wait_mark(t0); f = wait_map(t0, is_frame, 30)
    if m: ours_script.append((m - t0) / 1e9)
    if f: ours_frame.append((f - t0) / 1e9)
    stop_ours()
    profile = os.path.join(work, f"chromium-start{i}")
    t0 = mono(); p = chromium(profile, MAIN_URL)
    m = wait_mark(t0)
    if m: peer_script.append((m - t0) / 1e9)
    time.sleep(1); kill_tree(p.pid); time.sleep(0.5)
raw["start_ours_script_s"] = ours_script
raw["start_ours_frame_s"] = ours_frame
raw["start_peer_script_s"] = peer_script

# ---- row 1: call -> popup visible; row 2: memory ----
t0 = start_ours("calls")
wait_map(t0, is_frame, 60)
client = (pids_of_exe(CLIENT) or [0])[0]
# Each popup closes itself after 1 s; calls 2 s apart, so each one meets an idle client with no popup.
opt = {"enable": 1, "type": 21, "typeSize": {"width": 382, "height": 202}, "autoCloseType": 2,
       "autoCloseTime": 1, "overlap": 0, "position": "RB"}
push("FE_MAIN_Login", {"loginSession": "bench-1", "cidOpt": opt, "enableArsNoti": 1, "userId": "bench"})
time.sleep(3)
popup_ms, missed = [], 0


def call(i, result=101):
    push("FE_MAIN_Call_Recv_Noti", {"callLogNo": 880000 + i, "userPhone": "07045671234", "teleCode": "02",
                                    "peerPhone": f"02{5550000 + i}", "peerName": f"bench {i}", "callResult": result,
                                    "callTime": "2026-12-10 10:00:00",
                                    "cidTypeInfo": {"cidType": 21, "width": 382, "height": 202}})


for i in range(CALLS):
    t0 = mono(); call(i)
    m = wait_map(t0, lambda m: (m[1], m[2]) == (382, 202), 10)
    if m: popup_ms.append((m - t0) / 1e6)
    else: missed += 1
    time.sleep(2)
raw["popup_ms"] = popup_ms
raw["popup_missed"] = missed

opt["autoCloseType"] = 0
opt["autoCloseTime"] = 0
push("FE_MAIN_CidOpt_Change", dict(opt, enableArsNoti=1))
time.sleep(1)
before = len(maps)
for i in range(10):
    call(1000 + i); time.sleep(0.3)
time.sleep(SETTLE)
ours_pss = pss_mib(client)
raw["ours_popups_mapped"] = sum(1 for m in maps[before:] if (m[1], m[2]) == (382, 202))
stop_ours()

profile = os.path.join(work, "chromium-mem")
first = chromium(profile, MAIN_URL)
wait_mark(mono() - 60 * 10**9, 30)
time.sleep(2)
for i in range(10):
    start([CHROMIUM, "--no-sandbox", *GPU_FLAGS, f"--user-data-dir={profile}",
           f"--app={SERVICE}/cid?bench={i}"], env=home_env("chromium-home")).wait(30)
    time.sleep(0.3)
time.sleep(SETTLE)
peer_pss = pss_mib(first.pid)
kill_tree(first.pid)

# ---- row 5: update vs curl ----
upd = subprocess.run(["bash", os.path.join(ROOT, "bench/update_vs_curl.sh"), os.environ.get("BENCH_UPDATE_RUNS", "11")],
                     env=dict(os.environ, BUILD_DIR=os.path.dirname(BIN)), capture_output=True, text=True)
raw["update"] = upd.stdout.strip()
ratio = checked_ratio = None
for line in upd.stdout.splitlines():
    if line.startswith("median:"):
        ratio = float(line.rsplit("ratio", 1)[1])
        curl_s = float(line.split("curl -o")[1].split()[0]); eng_s = float(line.split("engine")[1].split()[0])
    elif line.startswith("checked median:"):
        checked_ratio = float(line.rsplit("ratio", 1)[1])
        checked_s = float(line.split("sha256")[1].split()[0])

# ---- row 6: debug log ----
dbg = json.loads(subprocess.run([os.path.join(BIN, "dbglog_bench"), "--benchmark_format=json"], capture_output=True,
                                text=True, env=home_env("dbglog")).stdout)
cpu = {b["name"]: b["cpu_time"] for b in dbg["benchmarks"]}  # ns
raw["dbglog_cpu_ns"] = cpu


# ---- table ----
def p(vals, q):
    if not vals: return float("nan")
    s = sorted(vals); return s[min(len(s) - 1, int(round(q * (len(s) - 1))))]


med = lambda v: statistics.median(v) if v else float("nan")
yes = lambda b: "yes" if b else "**no**"
p50, p95 = med(popup_ms), p(popup_ms, 0.95)
rows = [
    ("incoming-call push -> popup visible, p50 / p95 (%d calls, %d missed)" % (len(popup_ms), missed),
     f"{p50:.0f} ms / {p95:.0f} ms", "-", "<= 150 ms / <= 300 ms", yes(p50 <= 150 and p95 <= 300)),
    ("PSS of the process tree, main page + 10 popups", f"{ours_pss[0]:.0f} MiB in {ours_pss[1]} processes",
     f"{peer_pss[0]:.0f} MiB in {peer_pss[1]} processes",
     f"<= 0.6 x peer ({0.6 * peer_pss[0]:.0f} MiB)", yes(ours_pss[0] <= 0.6 * peer_pss[0])),
    ("launcher start -> main page's first script runs (median of %d)" % STARTS, f"{med(ours_script):.2f} s",
     f"{med(peer_script):.2f} s", f"<= 0.7 x peer ({0.7 * med(peer_script):.2f} s)",
     yes(med(ours_script) <= 0.7 * med(peer_script))),
    ("launcher start -> main frame visible (median of %d)" % STARTS, f"{med(ours_frame):.2f} s", "-", "<= 0.6 s",
     yes(med(ours_frame) <= 0.6)),
    ("mandatory update, 100 MB over loopback (median)", f"{eng_s:.3f} s" if ratio else "failed",
     f"{curl_s:.3f} s (curl -o)" if ratio else "-", "<= 1.1 x curl", f"{ratio:.2f} x, " + yes(ratio <= 1.1) if ratio else "**no**"),
    ("the same update against curl -o, then openssl sha256 of the file (the engine's check)",
     f"{eng_s:.3f} s" if checked_ratio else "failed", f"{checked_s:.3f} s" if checked_ratio else "-", "-",
     f"{checked_ratio:.2f} x" if checked_ratio else "-"),
    ("debug log, one short line vs bare open+write+close", f"{cpu.get('LogToFileShortLine', 0) / 1000:.1f} µs",
     f"{cpu.get('BareShortLine', 0) / 1000:.1f} µs (bare)", "-",
     f"{cpu.get('LogToFileShortLine', 0) / max(cpu.get('BareShortLine', 1), 1):.1f} x bare"),
    ("debug log, 4,000-character JSON line vs bare", f"{cpu.get('LogToFileJsonArgument', 0) / 1000:.1f} µs",
     f"{cpu.get('BareJsonArgument', 0) / 1000:.1f} µs (bare)", "-",
     f"{cpu.get('LogToFileJsonArgument', 0) / max(cpu.get('BareJsonArgument', 1), 1):.1f} x bare"),
]
uname = os.uname()
text = [f"Measured {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} on {uname.nodename} "
        f"({os.cpu_count()} cores, {uname.release}), load {open('/proc/loadavg').read().split()[0]}; "
        f"peer: {subprocess.run([CHROMIUM, '--version'], capture_output=True, text=True).stdout.strip()}, "
        f"both with {' '.join(GPU_FLAGS)}, as {'root (no sandbox)' if os.getuid() == 0 else 'user'}.", "",
        "| what | ours | peer | target | met? |", "|---|---|---|---|---|"]
text += ["| " + " | ".join(r) + " |" for r in rows]
text += ["", "Raw numbers:", "", "```", json.dumps(raw, indent=1, ensure_ascii=False), "```"]
open(OUT, "w").write("\n".join(text) + "\n")
print("\n".join(text))
