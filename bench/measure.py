#!/usr/bin/env python3
"""Measures every row of the bench table in one run; bench/run builds and calls it.

usage: measure.py BIN_DIR OUT_FILE
BENCH_ROWS: a comma list of start, popups, pss, update, log (default all of them)."""
import atexit, json, os, shutil, signal, socket, statistics, subprocess, sys, tempfile, threading, time, urllib.request
from http.client import HTTPConnection, HTTPException

BIN = os.path.abspath(sys.argv[1])
OUT = sys.argv[2]
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CALLS = int(os.environ.get("BENCH_CALLS", "24"))
STARTS = int(os.environ.get("BENCH_STARTS", "5"))
SETTLE = float(os.environ.get("BENCH_SETTLE", "15"))
ROW_GROUPS = ("start", "popups", "pss", "update", "log")
ROWS = {r.strip() for r in os.environ.get("BENCH_ROWS", ",".join(ROW_GROUPS)).split(",") if r.strip()}
if not ROWS or not ROWS <= set(ROW_GROUPS):
    sys.exit("BENCH_ROWS: a comma list of " + ", ".join(ROW_GROUPS))
# The popup page's answer delays every popup row after the first is measured with.
PAGE_DELAYS_MS = (0, 300)
GPU_FLAGS = ["--disable-gpu"]
work = tempfile.mkdtemp(prefix="orvanta-bench-")
display = None
started = []  # every process we started, killed at the end


def cleanup(*_):
    # Xvfb removes its lock file and socket only when asked to end; killed, it leaves them
    # behind, and every later virtual display skips that number.
    if display is not None:
        try:
            xvfb.terminate(); xvfb.wait(5)
        except (NameError, OSError, subprocess.TimeoutExpired):
            pass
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


def renderers_of(pid):
    # Renderers are forked by the engine's zygote and keep its command line: the engine's
    # processes of the tree, less the browser helpers that are there from the start.
    return len(tree_of(pid))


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


def progress(what, value):
    """Each row's raw numbers as soon as they are measured, for a run watched by hand."""
    print(f"[{time.strftime('%H:%M:%S')}] {what}: {json.dumps(value, ensure_ascii=False)}", file=sys.stderr, flush=True)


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

maps = []  # (mono ns, width, height, title, window)
onscreen = {}  # window -> (width, height), the top-level windows mapped now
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
                maps.append((int(f[0]), int(w_), int(h_), f[4], f[2]))
                onscreen[f[2]] = (int(w_), int(h_))
                maps_lock.notify_all()
        elif len(f) == 3 and f[1] in ("unmap", "destroy"):
            with maps_lock:
                onscreen.pop(f[2], None); maps_lock.notify_all()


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


def start_service(port, tag, *extra):
    start([os.path.join(BIN, "orvanta_service"), "--port", str(port), "--bench-marks", "on", *extra],
          stderr=open(os.path.join(work, tag + ".log"), "w"))
    for _ in range(100):
        try:
            urllib.request.urlopen(f"http://127.0.0.1:{port}/bench/marks", timeout=5).read(); break
        except OSError:
            time.sleep(0.05)


port = free_port()
SERVICE = f"http://127.0.0.1:{port}"
start_service(port, "service")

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


def start_ours(tag, at_port=None):
    at_port = at_port or port
    t0 = mono()
    start([os.path.join(app, "OrvantaStart_Vexa"), f"[VerSrvIpPort=127.0.0.1:{at_port}]", "[URL=http://127.0.0.1]",
           f"[PORT={at_port}]"], env=home_env(tag), cwd=app, stderr=open(os.path.join(work, tag + ".err"), "w"))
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
for i in range(STARTS if "start" in ROWS else 0):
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
if "start" in ROWS:
    raw["start_ours_script_s"] = ours_script
    raw["start_ours_frame_s"] = ours_frame
    raw["start_peer_script_s"] = peer_script


# ---- popups ----
def is_popup(m):
    return (m[1], m[2]) == (382, 202)


class Pusher:
    """Pushes over one kept-alive connection, so a burst leaves as fast as the service takes it;
    http.client opens the next connection when the service closes one."""

    def __init__(self, at):
        self.conn = HTTPConnection("127.0.0.1", int(at.rsplit(":", 1)[1]), timeout=10)
        self.rtt_ms = []

    def push(self, method, arg):
        body = json.dumps({"method": method, "arg": arg}).encode()
        t = mono()
        for attempt in (0, 1):
            try:
                self.conn.request("POST", "/demo/push", body, {"Content-Type": "application/json"})
                self.conn.getresponse().read()
                break
            except (OSError, HTTPException):
                self.conn.close()
                if attempt:
                    raise
        self.rtt_ms.append((mono() - t) / 1e6)


call_seq = [10000]


def next_call():
    """A call number no other call of the run has, so every call is a caller of its own."""
    call_seq[0] += 1
    return call_seq[0]


def call_arg(i, result=101, **extra):
    return dict({"callLogNo": 880000 + i, "userPhone": "07045671234", "teleCode": "02",
                 "peerPhone": f"02{5550000 + i}", "peerName": f"bench {i}", "callResult": result,
                 "callTime": "2026-12-10 10:00:00", "cidTypeInfo": {"cidType": 21, "width": 382, "height": 202}},
                **extra)


def call(i, result=101):
    push("FE_MAIN_Call_Recv_Noti", call_arg(i, result))


def cid_opt(close_type, close_time):
    return {"enable": 1, "type": 21, "typeSize": {"width": 382, "height": 202}, "autoCloseType": close_type,
            "autoCloseTime": close_time, "overlap": 0, "position": "RB"}


def popups_on_screen():
    with maps_lock:
        return [w for w, size in onscreen.items() if size == (382, 202)]


session_no = [1]


def fresh_login(close_type, close_time, delay_ms=None):
    """Logs out (the client closes every popup, loading or shown) and in again with the options,
    and waits until no popup is on the screen and the client has had time to make its spare."""
    push("FE_MAIN_Logout", {"resultCode": 0, "resultMsg": "bench", "loginSession": f"bench-{session_no[0]}"})
    time.sleep(0.5)
    session_no[0] += 1
    push("FE_MAIN_Login", {"loginSession": f"bench-{session_no[0]}", "cidOpt": cid_opt(close_type, close_time),
                           "enableArsNoti": 1, "userId": "bench"})
    if delay_ms is not None:
        http("/bench/cid-delay", str(delay_ms).encode())
    end = time.time() + 20
    while popups_on_screen() and time.time() < end:
        time.sleep(0.1)
    left = len(popups_on_screen())
    time.sleep(2)
    return left


def bench_marks(prefix, t0):
    return [(m["what"], m["monoNs"]) for m in json.loads(http("/bench/marks"))
            if m["what"].startswith(prefix) and m["monoNs"] > t0]


def popup_maps_after(t0):
    """The first map of each popup window mapped after t0, oldest first: (time, window)."""
    seen, out = set(), []
    with maps_lock:
        for m in maps:
            if m[0] > t0 and is_popup(m) and m[4] not in seen:
                seen.add(m[4]); out.append((m[0], m[4]))
    return out


def shown_times(t0):
    """logNo -> when the service heard that its page was first shown after t0."""
    out = {}
    for what, t in bench_marks("cid-shown-", t0):
        out.setdefault(int(what.rsplit("-", 1)[1] or 0), t)
    return out


def tie_maps(pushes, popmaps, shown):
    """Each call's popup map: of the popup windows mapped after its push, the one mapped nearest
    to the time its page reported being shown; None when its page never reported. The report
    may even come first: the client tells its page it is visible as it shows the window, and
    sends the map request to the X server when its event loop next flushes. pushes: [(logNo,
    push time)]."""
    out, used = {}, set()
    for log_no, t_push in sorted(pushes, key=lambda p: shown.get(p[0], 1 << 62)):
        s_ = shown.get(log_no)
        cands = [(abs(t - s_), t, w) for t, w in popmaps if s_ is not None and t_push < t <= s_ + 10**9
                 and w not in used]
        if cands:
            _, t, w = min(cands)
            out[log_no] = t; used.add(w)
        else:
            out[log_no] = None
    return out


def busy_line(delay_ms):
    # Each popup closes itself after 10 s and a call comes every second: about ten stay open.
    left = fresh_login(2, 10, delay_ms)
    pusher = Pusher(SERVICE)
    pushes, begin = [], mono()
    for i in range(CALLS):
        due = begin + i * 10**9
        while mono() < due:
            time.sleep(max(0.0, min(0.05, (due - mono()) / 1e9)))
        n = next_call()
        t0 = mono(); pusher.push("FE_MAIN_Call_Recv_Noti", call_arg(n)); pushes.append((880000 + n, t0))
    peak = len(popups_on_screen())
    time.sleep(6)
    shown = shown_times(begin)
    tied = tie_maps(pushes, popup_maps_after(begin), shown)
    lat = [(tied[n] - t) / 1e6 for n, t in pushes if tied.get(n) and tied[n] - t <= 5 * 10**9]
    return {"popup_ms": lat, "missed": len(pushes) - len(lat),
            "pages_never_shown": sum(1 for n, _ in pushes if n not in shown),
            "on_screen_at_end_of_calls": peak, "left_from_before": left, "push_ms_max": max(pusher.rtt_ms)}


def burst(count, delay_ms, wait_s=15):
    left = fresh_login(0, 0, delay_ms)
    pusher = Pusher(SERVICE)
    numbers = [next_call() for _ in range(count)]
    t0 = mono()
    for n in numbers:
        pusher.push("FE_MAIN_Call_Recv_Noti", call_arg(n))
    pushed_ms = (mono() - t0) / 1e6
    end = time.time() + wait_s
    while time.time() < end and len(popup_maps_after(t0)) < count:
        time.sleep(0.05)
    shown = [(t - t0) / 1e6 for t, _ in popup_maps_after(t0) if t - t0 <= wait_s * 10**9][:count]
    return {"mapped_ms": shown, "never_shown": count - len(shown), "pushed_in_ms": pushed_ms,
            "push_ms_max": max(pusher.rtt_ms), "left_from_before": left}


def flood(count, per_s, delay_ms, settle_s=15, newest=32):
    left = fresh_login(0, 0, delay_ms)
    pusher = Pusher(SERVICE)
    logs, begin = [], mono()
    for i in range(count):
        due = begin + int(i * 1e9 / per_s)
        while mono() < due:
            time.sleep(max(0.0, min(0.01, (due - mono()) / 1e9)))
        n = next_call()
        pusher.push("FE_MAIN_Call_Recv_Noti", call_arg(n)); logs.append(880000 + n)
    pushed_s = (mono() - begin) / 1e9
    time.sleep(settle_s)
    windows = popups_on_screen()
    # The pages on the screen: shown and not hidden since, by the last report of each.
    last = {}
    for what, t in sorted(bench_marks("cid-", begin), key=lambda m: m[1]):
        state, _, log_no = what[4:].partition("-")
        if state in ("shown", "hidden") and log_no.isdigit():
            last[int(log_no)] = state
    visible = {n for n, st in last.items() if st == "shown"}
    return {"on_screen": len(windows), "pages_reporting_shown": len(visible),
            "newest_on_screen": len(visible & set(logs[-newest:])), "newest": newest,
            "ever_mapped": len(popup_maps_after(begin)), "pushed_in_s": pushed_s,
            "push_ms_max": max(pusher.rtt_ms), "left_from_before": left}


popup_ms, missed = [], 0
busy, bursts, floods = {}, {}, {}
if "popups" in ROWS or "pss" in ROWS:
    t0 = start_ours("calls")
    wait_map(t0, is_frame, 60)
    client = (pids_of_exe(CLIENT) or [0])[0]
    # Each popup closes itself after 1 s; calls 2 s apart, so each one meets an idle client with no popup.
    opt = cid_opt(2, 1)
    push("FE_MAIN_Login", {"loginSession": "bench-1", "cidOpt": opt, "enableArsNoti": 1, "userId": "bench"})
    time.sleep(3)
if "popups" in ROWS:
    # ---- row 1: call -> popup visible ----
    renderers = []
    for i in range(CALLS):
        renderers.append(renderers_of(client))
        t0 = mono(); call(i)
        m = wait_map(t0, is_popup, 10)
        if m: popup_ms.append((m - t0) / 1e6)
        else: missed += 1
        time.sleep(2)
    raw["popup_ms"] = popup_ms
    raw["popup_missed"] = missed
    # A popup whose renderer has to start first takes longer: the client's processes before each call.
    raw["popup_processes_before"] = renderers
    progress("one call, idle", {"popup_ms": popup_ms, "missed": missed})

if "pss" in ROWS:
    # ---- row 2: memory ----
    opt["autoCloseType"] = 0
    opt["autoCloseTime"] = 0
    push("FE_MAIN_CidOpt_Change", dict(opt, enableArsNoti=1))
    time.sleep(1)
    before = len(maps)
    for i in range(10):
        call(1000 + i); time.sleep(0.3)
    time.sleep(SETTLE)
    ours_pss = pss_mib(client)
    raw["ours_popups_mapped"] = sum(1 for m in maps[before:] if is_popup(m))

if "popups" in ROWS:
    # ---- busy line, bursts, flood: each with the popup page at once and held back ----
    for d in PAGE_DELAYS_MS:
        busy[d] = busy_line(d); progress(f"busy line, page {d} ms", busy[d])
    for n in (20, 40):
        for d in PAGE_DELAYS_MS:
            bursts[(n, d)] = burst(n, d); progress(f"{n} together, page {d} ms", bursts[(n, d)])
    for d in PAGE_DELAYS_MS:
        floods[d] = flood(300, 30, d); progress(f"flood, page {d} ms", floods[d])
    http("/bench/cid-delay", b"0")
    raw["busy"] = {f"page {d} ms": v for d, v in busy.items()}
    raw["bursts"] = {f"{n} calls, page {d} ms": v for (n, d), v in bursts.items()}
    raw["flood"] = {f"page {d} ms": v for d, v in floods.items()}
if "popups" in ROWS or "pss" in ROWS:
    stop_ours()

if "pss" in ROWS:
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

# ---- renderer: a popup page that blocks its renderer ----
renderer = None
if "popups" in ROWS:
    # A service of its own whose main page beats every 100 ms, so the other rows run without it.
    rport = free_port()
    RSERVICE = f"http://127.0.0.1:{rport}"
    start_service(rport, "service-heartbeat", "--heartbeat-ms", "100")
    t0 = start_ours("renderer", rport)
    wait_map(t0, is_frame, 60)
    rpush = Pusher(RSERVICE)
    rpush.push("FE_MAIN_Login", {"loginSession": "bench-r", "cidOpt": cid_opt(0, 0), "enableArsNoti": 1,
                                 "userId": "bench"})
    time.sleep(3)
    na, nb = next_call(), next_call()
    ta = mono(); rpush.push("FE_MAIN_Call_Recv_Noti", call_arg(na, benchBlockMs=3000))
    while mono() < ta + 5 * 10**8:
        time.sleep(0.01)
    tb = mono(); rpush.push("FE_MAIN_Call_Recv_Noti", call_arg(nb))
    end = time.time() + 12
    while time.time() < end and len(popup_maps_after(ta)) < 2:
        time.sleep(0.05)
    time.sleep(2)
    rmarks = json.loads(urllib.request.urlopen(f"{RSERVICE}/bench/marks", timeout=10).read())
    beats = sorted(m["monoNs"] for m in rmarks if m["what"] == "heartbeat")
    shown_r = {}
    for m in rmarks:
        if m["what"].startswith("cid-shown-") and m["monoNs"] > ta:
            shown_r.setdefault(int(m["what"].rsplit("-", 1)[1]), m["monoNs"])
    tied = tie_maps([(880000 + na, ta), (880000 + nb, tb)], popup_maps_after(ta), shown_r)
    gaps_before = [(b - a) / 1e6 for a, b in zip(beats, beats[1:]) if ta - 3 * 10**9 < a and b < ta]
    gaps_during = [(b - a) / 1e6 for a, b in zip(beats, beats[1:]) if ta - 10**8 < b and a < ta + 8 * 10**9]
    a_map, b_map = tied.get(880000 + na), tied.get(880000 + nb)
    renderer = {"heartbeat_gap_max_ms": max(gaps_during) if gaps_during else None,
                "heartbeat_gap_median_before_ms": statistics.median(gaps_before) if gaps_before else None,
                "blocking_popup_ms": (a_map - ta) / 1e6 if a_map else None,
                "second_popup_ms": (b_map - tb) / 1e6 if b_map else None,
                "popups_mapped": len(popup_maps_after(ta))}
    raw["renderer"] = renderer
    progress("renderer", renderer)
    stop_ours()

# ---- row 5: update vs curl ----
ratio = checked_ratio = None
if "update" in ROWS:
    upd = subprocess.run(["bash", os.path.join(ROOT, "bench/update_vs_curl.sh"), os.environ.get("BENCH_UPDATE_RUNS", "11")],
                         env=dict(os.environ, BUILD_DIR=os.path.dirname(BIN)), capture_output=True, text=True)
    raw["update"] = upd.stdout.strip()
    for line in upd.stdout.splitlines():
        if line.startswith("median:"):
            ratio = float(line.rsplit("ratio", 1)[1])
            curl_s = float(line.split("curl -o")[1].split()[0]); eng_s = float(line.split("engine")[1].split()[0])
        elif line.startswith("checked median:"):
            checked_ratio = float(line.rsplit("ratio", 1)[1])
            checked_s = float(line.split("sha256")[1].split()[0])

# ---- row 6: debug log ----
cpu = {}
if "log" in ROWS:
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
ms = lambda v: "-" if v is None or v != v else f"{v:.0f} ms"
p50, p95 = med(popup_ms), p(popup_ms, 0.95)
rows = []
if "popups" in ROWS:
    rows.append(("incoming-call push -> popup visible, p50 / p95 (%d calls, %d missed)" % (len(popup_ms), missed),
                 f"{p50:.0f} ms / {p95:.0f} ms", "-", "<= 70 ms / <= 100 ms", yes(p50 <= 70 and p95 <= 100)))
if "pss" in ROWS:
    rows.append(("PSS of the process tree, main page + 10 popups", f"{ours_pss[0]:.0f} MiB in {ours_pss[1]} processes",
                 f"{peer_pss[0]:.0f} MiB in {peer_pss[1]} processes",
                 f"<= 0.45 x peer ({0.45 * peer_pss[0]:.0f} MiB)", yes(ours_pss[0] <= 0.45 * peer_pss[0])))
if "popups" in ROWS:
    for d, r in busy.items():
        b50, b95 = med(r["popup_ms"]), p(r["popup_ms"], 0.95)
        rows.append((f"busy line, a call a second, about 10 popups open, popup page answering after {d} ms: "
                     f"push -> popup visible, p50 / p95 ({CALLS} calls)",
                     f"{b50:.0f} ms / {b95:.0f} ms, {r['missed']} missed", "-",
                     *(("<= 60 ms / <= 100 ms, none missed", yes(b50 <= 60 and b95 <= 100 and r["missed"] == 0))
                       if d == 0 else ("-", "-"))))
    for (n, d), r in bursts.items():
        got, lim = r["mapped_ms"], {20: 1500, 40: 3000}[n]
        nth = lambda k: got[k - 1] if len(got) >= k else None
        rows.append((f"{n} calls pushed together, popup page after {d} ms: first push -> 1st / 10th / last popup "
                     f"visible, never shown (in 15 s)",
                     f"{ms(nth(1))} / {ms(nth(10))} / {ms(nth(n))}, {r['never_shown']} never shown", "-",
                     *((f"all shown, 1st <= 200 ms, last <= {lim / 1000:g} s",
                        yes(r["never_shown"] == 0 and nth(1) is not None and nth(1) <= 200 and nth(n) is not None
                            and nth(n) <= lim)) if d == 0 else ("-", "-"))))
    for d, r in floods.items():
        rows.append((f"300 calls at 30 a second, popup page after {d} ms: popups on the screen 15 s after the last "
                     f"call, and how many of the last {r['newest']} calls have one",
                     f"{r['on_screen']} on screen, {r['newest_on_screen']} of the last {r['newest']}", "-",
                     f">= 32 on screen, the newest {r['newest']} among them",
                     yes(r["on_screen"] >= 32 and r["newest_on_screen"] == r["newest"])))
    if renderer:
        rows.append(("a popup page blocks its renderer 3 s, a second call 0.5 s later: longest gap of the main "
                     "page's 100 ms heartbeat / second popup push -> visible",
                     f"{ms(renderer['heartbeat_gap_max_ms'])} / {ms(renderer['second_popup_ms'])}", "-", "-", "-"))
if "start" in ROWS:
    rows += [
        ("launcher start -> main page's first script runs (median of %d)" % STARTS, f"{med(ours_script):.2f} s",
         f"{med(peer_script):.2f} s", f"<= 0.7 x peer ({0.7 * med(peer_script):.2f} s)",
         yes(med(ours_script) <= 0.7 * med(peer_script))),
        ("launcher start -> main frame visible (median of %d)" % STARTS, f"{med(ours_frame):.2f} s", "-", "<= 0.6 s",
         yes(med(ours_frame) <= 0.6)),
    ]
if "update" in ROWS:
    rows += [
        ("mandatory update, 100 MB over loopback (median)", f"{eng_s:.3f} s" if ratio else "failed",
         f"{curl_s:.3f} s (curl -o)" if ratio else "-", "<= 1.1 x curl", f"{ratio:.2f} x, " + yes(ratio <= 1.1) if ratio else "**no**"),
        ("the same update against curl -o, then openssl sha256 of the file (the engine's check)",
         f"{eng_s:.3f} s" if checked_ratio else "failed", f"{checked_s:.3f} s" if checked_ratio else "-", "-",
         f"{checked_ratio:.2f} x" if checked_ratio else "-"),
    ]
if "log" in ROWS:
    rows += [
        ("debug log, one short line vs bare open+write+close", f"{cpu.get('LogToFileShortLine', 0) / 1000:.1f} µs",
         f"{cpu.get('BareShortLine', 0) / 1000:.1f} µs (bare)", "-",
         f"{cpu.get('LogToFileShortLine', 0) / max(cpu.get('BareShortLine', 1), 1):.1f} x bare"),
        ("debug log, 4,000-character JSON line vs bare", f"{cpu.get('LogToFileJsonArgument', 0) / 1000:.1f} µs",
         f"{cpu.get('BareJsonArgument', 0) / 1000:.1f} µs (bare)", "-",
         f"{cpu.get('LogToFileJsonArgument', 0) / max(cpu.get('BareJsonArgument', 1), 1):.1f} x bare"),
    ]
def peer_version():
    try:
        return subprocess.run([CHROMIUM, "--version"], capture_output=True, text=True).stdout.strip()
    except OSError:
        return "no Chromium"


uname = os.uname()
text = [f"Measured {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} on {uname.nodename} "
        f"({os.cpu_count()} cores, {uname.release}), load {open('/proc/loadavg').read().split()[0]}; "
        f"peer: {peer_version()}, "
        f"both with {' '.join(GPU_FLAGS)}, as {'root (no sandbox)' if os.getuid() == 0 else 'user'}"
        f"{'' if ROWS == set(ROW_GROUPS) else '; rows ' + ', '.join(g for g in ROW_GROUPS if g in ROWS)}.", "",
        "| what | ours | peer | target | met? |", "|---|---|---|---|---|"]
text += ["| " + " | ".join(r) + " |" for r in rows]
text += ["", "Raw numbers:", "", "```", json.dumps(raw, indent=1, ensure_ascii=False), "```"]
open(OUT, "w").write("\n".join(text) + "\n")
print("\n".join(text))
