/*
 * Judges and reads the command line of the service. CheckServiceArguments runs before anything
 * starts and accepts only names in the KnownServiceOptions table, each followed by a value. Once
 * the arguments pass, Value and Flag read them from the stored argument vector. ParseServiceMs
 * turns millisecond counts into capped integers, both for the start-up check and for the routes
 * that read them. The same option table drives the usage text, so an option added there is both
 * accepted and listed.
 */
#include "ServiceOptions.h"

#include <algorithm>

std::string ServiceOptions::Value(const std::string& name, const std::string& fallback) const
{
    // Stops one short of the end, so a name given as the last argument has no value and yields the
    // fallback; when a name repeats, its first occurrence wins.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == name) {
            return args[i + 1];
        }
    }
    return fallback;
}

bool ServiceOptions::Flag(const std::string& name) const
{
    // Matches the name at any position, including the slot where another option's value stands.
    for (const auto& arg : args) {
        if (arg == name) {
            return true;
        }
    }
    return false;
}

std::optional<int> ParseServiceMs(const std::string& text, int nMax)
{
    // Up to nine digits parse without overflow; anything longer is above every cap anyway.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    // For all zeros, find_first_not_of gives npos and the min turns it into text.size(), so nFirst
    // marks where the significant digits begin: "00250" gives 2.
    const size_t nFirst = std::min(text.find_first_not_of('0'), text.size());
    // Counts only significant digits, so leading zeros never push a small value over the limit:
    // "0000060001" has six digits and goes on to be parsed.
    if (text.size() - nFirst > 9) {
        return nMax;
    }
    // An all-zero text skips stoll, which would throw on an empty substring; "0000060001" parses
    // to 60001 and is then capped at 60000 when nMax is 60000.
    const long long llValue = nFirst == text.size() ? 0 : std::stoll(text.substr(nFirst));
    return static_cast<int>(std::min<long long>(llValue, nMax));
}

const std::vector<ServiceOptionInfo>& KnownServiceOptions()
{
    // Built once on first use; the list order is the order of the usage text.
    static const std::vector<ServiceOptionInfo> options = {
        {"--port", "N", "port on 127.0.0.1 (default: the build's service port)"},
        {"--pages", "DIR", "the pages to serve (default: the source tree's)"},
        {"--update-check-result", "N", "version answer's checkResult; 1 asks for an update until "
                                       "the client has --update-srv-ver (default 0)"},
        {"--update-srv-ver", "VERSION", "version answer's srvVer (default 001000001)"},
        {"--update-prog-meta", "TEXT", "version answer's progMeta (default empty)"},
        {"--update-url", "URL", "version answer's updateReq_url (default: our download)"},
        {"--update-check-mode", "MODE", "ok, 404, 500, stall, empty, text or drop (default ok)"},
        {"--update-check-fail-count", "N", "answers in that mode before ok again (default: all)"},
        {"--update-installer", "FILE", "file the download serves (default: the demo installer)"},
        {"--update-download-mode", "MODE", "ok, a status (404, 403, 416, 500, 503, ...), norange, short, "
                                           "extra, badrange, stall or drop (default ok)"},
        {"--update-integrity", "MODE", "on: the answer names the installer's size and SHA-256; off; "
                                       "wrong: a digest that matches nothing (default on)"},
        {"--update-signing-key", "FILE", "sign the answer (\"updateSignature\") with this key file of "
                                         "orvanta_update_sign keygen (default: unsigned)"},
        {"--update-download-fail-count", "N", "downloads in that mode before ok again (default: all)"},
        {"--update-bandwidth", "BYTES", "download pace per second, 0: unlimited (default 0)"},
        {"--update-drop-after", "BYTES", "drop mode: bytes sent before closing (default: half)"},
        {"--update-stall-ms", "MS", "stall mode: how long to hold the answer (default 30000)"},
        {"--heartbeat-ms", "MS", "the main page's heartbeat to GET /session/heartbeat, every MS "
                                 "milliseconds, 100 to 600000 (default 10000)"},
        {"--cid-page-delay-ms", "MS", "the popup pages (/cid, /sch) answer after MS milliseconds, 0 to "
                                      "60000, more counts as 60000 (default 0); with --bench-marks on, "
                                      "POST /bench/cid-delay with the number changes it while running"},
        {"--bench-marks", "on|off", "on: the main page's first script reports to /bench/mark and "
                                    "GET /bench/marks lists the receive times; popup pages report when "
                                    "they are shown and hidden, the heartbeat is marked too, a popup "
                                    "page asked with ?block=MS (or a posted \"benchBlockMs\") waits "
                                    "MS ms for a synchronous request to /bench/slow?ms=MS as it loads "
                                    "(default off)"},
    };
    return options;
}

ServiceCommand CheckServiceArguments(const std::vector<std::string>& args, std::string* pMessage)
{
    // Help is looked for before any checking, so "-h" wins even when an unknown option comes
    // earlier.
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") {
            return ServiceCommand::Help;
        }
    }
    const auto& known = KnownServiceOptions();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool found = false;
        for (const auto& option : known) {
            // Compares against every known name without stopping early; only whether any name
            // matched counts.
            found = found || arg == option.name;
        }
        if (!found) {
            if (pMessage != nullptr) {
                *pMessage = "unknown option: " + arg;
            }
            return ServiceCommand::Error;
        }
        // A known option in last place has nothing after it to take as its value.
        if (i + 1 >= args.size()) {
            if (pMessage != nullptr) {
                *pMessage = "option " + arg + " needs a value";
            }
            return ServiceCommand::Error;
        }
        // Only this option's value is checked at start, since the popup delay is read with
        // value_or(0) later and a bad value would pass without notice.
        if (arg == "--cid-page-delay-ms" && !ParseServiceMs(args[i + 1], kMaxCidPageDelayMs)) {
            if (pMessage != nullptr) {
                *pMessage = "option --cid-page-delay-ms needs a number of milliseconds, not '" +
                            args[i + 1].substr(0, 40) + "'";
            }
            return ServiceCommand::Error;
        }
        // Skips the value, so a value such as "-5" or "--port" is never judged as an option name.
        ++i;  // its value, whatever else it looks like
    }
    return ServiceCommand::Run;
}

std::string ServiceUsage(const std::string& defaultPort)
{
    std::string text =
        "Usage: orvanta_service [OPTION VALUE]...\n"
        "The stand-in for the hosted service, for development and tests: the main page, the\n"
        "popup and alert pages, the demo interface (/demo/push, /demo/requests, /demo/update),\n"
        "the version check and the installer download. Listens on 127.0.0.1:" +
        defaultPort + "\nunless --port says otherwise. Unknown options are refused.\n\nOptions:\n";
    for (const auto& option : KnownServiceOptions()) {
        std::string head = std::string("  ") + option.name + " " + option.value;
        // Pads to a 35-character column, always leaving at least one space: "  --port N" (10
        // characters) gets 25 spaces, while a head longer than 34 characters gets exactly one.
        head.resize(std::max<size_t>(head.size() + 1, 35), ' ');
        text += head + option.help + "\n";
    }
    // "  -h, --help" is 12 characters; 23 spaces bring it to the same 35-character column.
    text += std::string("  -h, --help").append(23, ' ') + "print this text and end\n";
    return text;
}
