#include "PushHub.h"
#include "RequestRecorder.h"
#include "ServiceOptions.h"

#include <httplib.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

// A page stream ends after this long and the page's EventSource opens the next one after the
// "retry" pause; a push that comes in that pause waits for the reconnect, so the gaps are rare.
// A stop of the server ends every stream at its next poll.
constexpr auto kStreamLife = std::chrono::seconds(60);
constexpr auto kStreamPoll = std::chrono::milliseconds(250);

PushHub& Hub()
{
    static PushHub s_hub;
    return s_hub;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string CompactJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

bool ParseJson(const std::string& text, Json::Value& value)
{
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

// The posted body goes into the page as a script string; "<" is escaped so that no text of the
// body can close the script block.
std::string PostedScript(const std::string& body)
{
    std::string literal = CompactJson(Json::Value(body));
    std::string escaped;
    escaped.reserve(literal.size());
    for (char c : literal) {
        if (c == '<') {
            escaped += "\\u003c";
        } else {
            escaped += c;
        }
    }
    return "<script>window.ORVANTA_POSTED = " + escaped + ";</script>";
}

// What the bench asks of the popup pages: how long they are held back, and whether they
// report to /bench and may block at load.
struct PopupBench
{
    std::atomic<int> nDelayMs{0};
    bool bMarks = false;
};

// The longest a popup page may block its renderer (?block=MS, "benchBlockMs") and the longest
// /bench/slow holds its answer.
constexpr int kMaxBlockMs = 10000;

// Waits up to nMs, in short steps so that a stopping server is not held up.
void HoldBack(const httplib::Server& server, int nMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (server.is_running()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            break;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            until - now, std::chrono::milliseconds(20)));
    }
}

// How long the popup page asked for should block at load: ?block=MS, or "benchBlockMs" in the
// posted JSON (in "callInfo" for a call, at the top for a schedule); 0 when it asks nothing.
int AskedBlockMs(const httplib::Request& req)
{
    if (req.has_param("block")) {
        return ParseServiceMs(req.get_param_value("block"), kMaxBlockMs).value_or(0);
    }
    if (req.body.empty() || req.body.find("benchBlockMs") == std::string::npos) {
        return 0;
    }
    try {
        Json::Value posted;
        if (!ParseJson(req.body, posted) || !posted.isObject()) {
            return 0;
        }
        const Json::Value& info = posted["callInfo"].isObject() ? posted["callInfo"] : posted;
        const Json::Value& ms = info["benchBlockMs"];
        if (!ms.isIntegral()) {
            return 0;
        }
        // Above the signed range is above the cap.
        return ms.isInt64() ? static_cast<int>(std::clamp<Json::Int64>(ms.asInt64(), 0, kMaxBlockMs)) : kMaxBlockMs;
    } catch (const std::exception&) {
        // Whatever the reader cannot take asks nothing of the bench.
        return 0;
    }
}

// The page reports when it is shown or hidden, with its call's log number, so the bench can
// tell which call a window on the screen belongs to.
const char* const kVisibilityMarks =
    "<script>(function () {\n"
    "  var p = {};\n"
    "  try { p = JSON.parse(window.ORVANTA_POSTED || '{}') || {}; } catch (e) { p = {}; }\n"
    "  var i = p.callInfo || p;\n"
    "  var n = String(i.callLogNo || i.msgLogNo || i.schNo || 0).replace(/[^0-9]/g, '').slice(0, 20);\n"
    "  function mark(state) {\n"
    "    try {\n"
    "      fetch('/bench/mark?what=cid-' + state + '-' + n + '&r=' + Math.random(),\n"
    "            { cache: 'no-store', keepalive: true }).catch(function () {});\n"
    "    } catch (e) { /* no fetch */ }\n"
    "  }\n"
    "  function seen() { mark(document.visibilityState === 'visible' ? 'shown' : 'hidden'); }\n"
    "  document.addEventListener('visibilitychange', seen);\n"
    "  if (document.visibilityState === 'visible') { seen(); }\n"
    "})();</script>";

void ServePopup(const httplib::Server& server, const ServiceOptions& options, const PopupBench& bench,
                const std::string& file, const httplib::Request& req, httplib::Response& res)
{
    const int nDelayMs = bench.nDelayMs.load();
    if (nDelayMs > 0) {
        HoldBack(server, nDelayMs);
    }
    std::string page = ReadFile(options.pagesDir + "/" + file);
    if (page.empty()) {
        res.status = 404;
        return;
    }
    const std::string marker = "<!--POSTED-->";
    const size_t at = page.find(marker);
    if (at != std::string::npos) {
        std::string posted = PostedScript(req.body);
        if (bench.bMarks) {
            posted += kVisibilityMarks;
        }
        page.replace(at, marker.size(), posted);
    }
    if (bench.bMarks) {
        // A synchronous request holds the page's renderer thread, and every page it serves.
        const int nBlockMs = AskedBlockMs(req);
        const size_t head = page.find("<head>");
        if (nBlockMs > 0 && head != std::string::npos) {
            page.insert(head + 6, "\n<script>(function () { var x = new XMLHttpRequest(); x.open('GET', "
                                  "'/bench/slow?ms=" + std::to_string(nBlockMs) +
                                  "&r=' + Math.random(), false); try { x.send(); } catch (e) {} })();</script>");
        }
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(page, "text/html; charset=utf-8");
}

void JsonReply(httplib::Response& res, int status, const Json::Value& value)
{
    res.status = status;
    res.set_content(CompactJson(value), "application/json; charset=utf-8");
}

// Benchmark marks: what a page reported and when the service received it, on CLOCK_MONOTONIC so
// that a bench started on the same machine can compare it with its own clock.
struct BenchMark
{
    std::string what;
    long long llMonoNs = 0;
};

std::mutex g_marksLock;
std::deque<BenchMark> g_marks;
// A bench run marks every heartbeat and each popup's showing and hiding.
constexpr size_t kKeepMarks = 20000;

long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void AddBenchMark(std::string what, long long llMonoNs)
{
    std::lock_guard<std::mutex> lock(g_marksLock);
    g_marks.push_back(BenchMark{std::move(what), llMonoNs});
    while (g_marks.size() > kKeepMarks) {
        g_marks.pop_front();
    }
}

void HandleBenchMark(const httplib::Request& req, httplib::Response& res)
{
    const long long llNow = MonotonicNs();
    std::string what = req.has_param("what") ? req.get_param_value("what") : std::string();
    if (what.size() > 64) {
        what.resize(64);
    }
    for (char& c : what) {
        const bool bPlain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '_' || c == '.';
        c = bPlain ? c : '_';
    }
    AddBenchMark(std::move(what), llNow);
    res.set_header("Cache-Control", "no-store");
    res.status = 204;
}

// GET /bench/cid-delay shows the popup pages' delay; POST with a number of milliseconds as the
// body (or ?ms=N) sets it.
void HandleCidDelay(PopupBench& bench, const httplib::Request& req, httplib::Response& res)
{
    res.set_header("Cache-Control", "no-store");
    if (req.method == "POST") {
        std::string text = req.has_param("ms") ? req.get_param_value("ms") : req.body;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
            text.pop_back();
        }
        const std::optional<int> nMs = ParseServiceMs(text, kMaxCidPageDelayMs);
        if (!nMs) {
            Json::Value error;
            error["error"] = "expected a number of milliseconds, 0 to 60000";
            JsonReply(res, 400, error);
            return;
        }
        bench.nDelayMs = *nMs;
    }
    Json::Value reply;
    reply["cidPageDelayMs"] = bench.nDelayMs.load();
    JsonReply(res, 200, reply);
}

// GET /bench/slow?ms=MS: answers after MS milliseconds (at most kMaxBlockMs).
void HandleSlow(const httplib::Server& server, const httplib::Request& req, httplib::Response& res)
{
    const std::optional<int> nMs =
        ParseServiceMs(req.has_param("ms") ? req.get_param_value("ms") : std::string(), kMaxBlockMs);
    res.set_header("Cache-Control", "no-store");
    if (!nMs) {
        res.status = 400;
        return;
    }
    HoldBack(server, *nMs);
    res.set_content("slept " + std::to_string(*nMs) + "\n", "text/plain; charset=utf-8");
}

void HandleBenchMarks(const httplib::Request&, httplib::Response& res)
{
    Json::Value list(Json::arrayValue);
    {
        std::lock_guard<std::mutex> lock(g_marksLock);
        for (const BenchMark& mark : g_marks) {
            Json::Value item;
            item["what"] = mark.what;
            item["monoNs"] = Json::Int64(mark.llMonoNs);
            list.append(item);
        }
    }
    res.set_header("Cache-Control", "no-store");
    JsonReply(res, 200, list);
}

// The main page with a first script that reports at once that scripts run.
std::string WithBenchMark(std::string page)
{
    const std::string head = "<head>";
    const size_t at = page.find(head);
    if (at != std::string::npos) {
        page.insert(at + head.size(),
                    "\n<script>(new Image()).src = '/bench/mark?what=main-script&r=' + Math.random();</script>");
    }
    return page;
}

// The main page's heartbeat period from --heartbeat-ms, clamped; a value that is no number
// keeps the default.
long long HeartbeatMs(const ServiceOptions& options)
{
    constexpr long long kDefault = 10000;
    const std::string text = options.Value("--heartbeat-ms");
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) {
        return kDefault;
    }
    return std::clamp(std::stoll(text), 100LL, 600000LL);
}

// The main page as served under its own addresses: the heartbeat period, then `script` (may be
// empty), both before the page's main script.
std::string MainPage(const ServiceOptions& options, const std::string& script)
{
    std::string page = ReadFile(options.pagesDir + "/index.html");
    const std::string marker = "<script src=\"/js/main.js\"></script>";
    const size_t at = page.find(marker);
    if (at != std::string::npos) {
        page.insert(at, "<script>window.ORVANTA_HEARTBEAT_MS = " + std::to_string(HeartbeatMs(options)) +
                            ";" + script + "</script>\n");
    }
    return page;
}

// POST /demo/push {"method": NAME, "arg": VALUE}
void HandlePush(const httplib::Request& req, httplib::Response& res)
{
    Json::Value request;
    if (!ParseJson(req.body, request) || !request.isObject() || !request["method"].isString() ||
        request["method"].asString().empty()) {
        Json::Value error;
        error["error"] = "expected {\"method\": NAME, \"arg\": VALUE}";
        JsonReply(res, 400, error);
        return;
    }
    Json::Value event;
    event["method"] = request["method"];
    const Json::Value& arg = request["arg"];
    if (arg.isNull()) {
        event["arg"] = Json::Value();
    } else if (arg.isString()) {
        event["arg"] = arg;
    } else {
        event["arg"] = CompactJson(arg);
    }
    Json::Value reply;
    reply["id"] = Json::UInt64(Hub().Publish(CompactJson(event)));
    reply["subscribers"] = Json::UInt64(Hub().Subscribers());
    JsonReply(res, 200, reply);
}

// GET /demo/events?page=ID: a server-sent event stream of the pushed events.
void HandleEvents(const httplib::Request& req, httplib::Response& res)
{
    uint64_t nAfter = Hub().LastId();
    if (req.has_header("Last-Event-ID")) {
        try {
            nAfter = std::min<uint64_t>(std::stoull(req.get_header_value("Last-Event-ID")), nAfter);
        } catch (const std::exception&) {
        }
    }
    const std::string page = req.has_param("page") ? req.get_param_value("page") : req.remote_addr;
    Hub().Seen(page, true);
    const auto deadline = std::chrono::steady_clock::now() + kStreamLife;
    auto state = std::make_shared<uint64_t>(nAfter);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [state, deadline, first = true](size_t, httplib::DataSink& sink) mutable {
            if (first) {
                first = false;
                const std::string hello = "retry: 200\n\n";
                if (!sink.write(hello.data(), hello.size())) {
                    return false;
                }
            }
            for (const PushHub::Event& event : Hub().WaitAfter(*state, kStreamPoll)) {
                const std::string text =
                    "id: " + std::to_string(event.nId) + "\ndata: " + event.data + "\n\n";
                if (!sink.write(text.data(), text.size())) {
                    return false;
                }
                *state = event.nId;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                sink.done();
            }
            return true;
        },
        [page](bool) { Hub().Seen(page, false); });
}

}  // namespace

void RegisterPageRoutes(httplib::Server& server, const ServiceOptions& options)
{
    // Every open page holds a stream and each browser keeps a few idle connections. A browser
    // opens at most six connections to one host, so even 40 popup pages held back at once take
    // six threads, and the pushes and the other pages keep the rest.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // An answer's head and body leave in two writes; with Nagle's algorithm the body of an
    // answer on a kept-alive connection waited for the browser's delayed acknowledgement, 40 ms
    // a request, which no hosted service's front server makes its pages wait.
    server.set_tcp_nodelay(true);
    server.set_mount_point("/", options.pagesDir);

    // The main page, under the address the client builds when it has a port.
    const bool bBenchMarks = options.Value("--bench-marks", "off") == "on";
    server.Get("/service", [options, bBenchMarks](const httplib::Request&, httplib::Response& res) {
        std::string page = MainPage(options, {});
        if (bBenchMarks) {
            page = WithBenchMark(std::move(page));
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(page, "text/html; charset=utf-8");
    });
    auto bench = std::make_shared<PopupBench>();
    bench->bMarks = bBenchMarks;
    bench->nDelayMs = ParseServiceMs(options.Value("--cid-page-delay-ms", "0"), kMaxCidPageDelayMs).value_or(0);
    if (bBenchMarks) {
        server.Get("/bench/mark", HandleBenchMark);
        server.Get("/bench/marks", HandleBenchMarks);
        auto delay = [bench](const httplib::Request& req, httplib::Response& res) { HandleCidDelay(*bench, req, res); };
        server.Get("/bench/cid-delay", delay);
        server.Post("/bench/cid-delay", delay);
        const httplib::Server* pServer = &server;
        server.Get("/bench/slow", [pServer](const httplib::Request& req, httplib::Response& res) {
            HandleSlow(*pServer, req, res);
        });
    }
    // The main page reporting its readiness with a text of the wrong shape ("array": a JSON
    // array, "broken": text that does not parse), for the client's start-up under such a page.
    server.Get(R"(/wrong-ready/(array|broken)/?)", [options](const httplib::Request& req, httplib::Response& res) {
        const std::string arg = req.matches[1] == "array" ? "'[]'" : "'{\"border\":'";
        const std::string page = MainPage(options, " window.demoReadyArg = " + arg + ";");
        res.set_header("Cache-Control", "no-store");
        res.set_content(page, "text/html; charset=utf-8");
    });
    for (const auto& [path, file] : {std::pair{"/cid", "cid.html"}, std::pair{"/sch", "sch.html"}}) {
        const std::string page = file;
        const httplib::Server* pServer = &server;
        auto serve = [pServer, options, bench, page](const httplib::Request& req, httplib::Response& res) {
            ServePopup(*pServer, options, *bench, page, req, res);
        };
        server.Post(path, serve);
        server.Get(path, serve);
    }

    // The main page's heartbeat, as a real service keeps its login session alive; recorded, so
    // /demo/requests?path=/session/heartbeat shows its pace (its "state" parameter says whether
    // the page was visible).
    server.Get("/session/heartbeat", [bBenchMarks](const httplib::Request&, httplib::Response& res) {
        if (bBenchMarks) {
            AddBenchMark("heartbeat", MonotonicNs());
        }
        res.set_header("Cache-Control", "no-store");
        res.status = 204;
    });

    server.Post("/demo/push", HandlePush);
    server.Get("/demo/events", HandleEvents);
    server.Get("/demo/requests", [](const httplib::Request& req, httplib::Response& res) {
        const std::string prefix = req.has_param("path") ? req.get_param_value("path") : std::string();
        res.set_header("Cache-Control", "no-store");
        res.set_content(ServiceRequests().ToJson(prefix), "application/json; charset=utf-8");
    });
    server.Delete("/demo/requests", [](const httplib::Request&, httplib::Response& res) {
        ServiceRequests().Clear();
        res.status = 204;
    });
}
