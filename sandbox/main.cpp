// kestrel-sandbox: runs the sandbox in the foreground until interrupted.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "sandbox.h"

namespace {

using kestrel::sandbox::Options;
using kestrel::sandbox::Sandbox;

constexpr char kUsage[] =
    "Usage: kestrel-sandbox [flags]\n"
    "\n"
    "Runs a local stand-in for the login service, the zone service and every zone's\n"
    "UAA server, reached through an HTTPS proxy on 127.0.0.1. Point kestrel at it\n"
    "with the two export lines it prints. Stops on Ctrl-C.\n"
    "\n"
    "Flags:\n"
    "  --seed <file>            admins, zones and users to start with\n"
    "                           (default: the repository's demo seed)\n"
    "  --state-dir <dir>        keeps the CA (ca.pem, ca-key.pem) and the signing key,\n"
    "                           so that they survive restarts (default: a temporary\n"
    "                           directory, removed on exit)\n"
    "  --state-file <file>      loaded instead of the seed when it exists; rewritten\n"
    "                           after every change\n"
    "  --port <n>               port on 127.0.0.1 (default: any free port)\n"
    "  --token-lifetime <secs>  lifetime of issued tokens (default: 43200)\n"
    "  --trace                  print one line per request\n"
    "  --no-request-log         keep no log of requests for /_sandbox/requests\n"
    "                           (for benchmarks)\n"
    "  --page-limit <n>         most users one page of a listing holds, whatever\n"
    "                           count asks for (default: 500)\n"
    "  --latency <n>[ms]        wait n ms before every answer of a zone's UAA\n"
    "                           server, as a slow network would (default: 0)\n"
    "  --link-delay <n>[ms]     hand on every chunk of bytes between a client and\n"
    "                           the sandbox n ms after it arrived, both ways: a\n"
    "                           network's one-way delay, paid by every round trip\n"
    "                           (TCP, CONNECT, TLS, requests; default: 0)\n"
    "  --http2                  every host offers HTTP/2 (ALPN h2) beside HTTP/1.1\n"
    "                           (default: HTTP/1.1 alone; per host: /_sandbox/hosts)\n"
    "  -h, --help               show this help\n"
    "\n"
    "The control API answers under http://127.0.0.1:<port>/_sandbox/ (see\n"
    "sandbox/control_api.h).\n";

struct Parsed {
  Options options;
  bool help = false;
  std::string error;
};

bool toNumber(std::string_view text, long long& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() && out >= 0;
}

// The demo seed installed beside the program (<prefix>/share/kestrel-sandbox),
// else the one of the source tree it was built from.
std::string defaultSeed() {
  std::error_code failed;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (!failed) {
    const auto installed =
        program.parent_path().parent_path() / "share" / "kestrel-sandbox" / "demo.json";
    if (std::filesystem::is_regular_file(installed, failed)) return installed.string();
  }
#ifdef KESTREL_SANDBOX_DEMO_SEED
  return KESTREL_SANDBOX_DEMO_SEED;
#else
  return {};
#endif
}

Parsed parseArguments(int argc, char** argv) {
  Parsed parsed;
  parsed.options.seedFile = defaultSeed();
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    std::string value;
    std::size_t eq = flag.find('=');
    bool inlineValue = flag.starts_with("--") && eq != std::string_view::npos;
    if (inlineValue) {
      value = std::string(flag.substr(eq + 1));
      flag = flag.substr(0, eq);
    }
    if (flag == "-h" || flag == "--help") {
      parsed.help = true;
      continue;
    }
    if (flag == "--trace") {
      parsed.options.trace = [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
      };
      continue;
    }
    if (flag == "--no-request-log") {
      parsed.options.logRequests = false;
      continue;
    }
    if (flag == "--http2") {
      parsed.options.http2 = true;
      continue;
    }
    bool takesValue = flag == "--seed" || flag == "--state-dir" || flag == "--state-file" ||
                      flag == "--port" || flag == "--token-lifetime" || flag == "--page-limit" ||
                      flag == "--latency" || flag == "--link-delay";
    if (!takesValue) {
      parsed.error = "unknown flag " + std::string(flag);
      return parsed;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        parsed.error = "flag needs a value: " + std::string(flag);
        return parsed;
      }
      value = argv[++i];
    }
    long long number = 0;
    // "--latency 20ms" reads as well as "--latency 20".
    const bool milliseconds = flag == "--latency" || flag == "--link-delay";
    if (milliseconds && value.ends_with("ms")) value.resize(value.size() - 2);
    if (flag == "--seed") {
      parsed.options.seedFile = value;
    } else if (flag == "--state-dir") {
      parsed.options.stateDir = value;
    } else if (flag == "--state-file") {
      parsed.options.stateFile = value;
    } else if (!toNumber(value, number) || (flag == "--port" && number > 65535)) {
      parsed.error = "bad number for " + std::string(flag) + ": " + value;
      return parsed;
    } else if (flag == "--latency") {
      parsed.options.latency = std::chrono::milliseconds(number);
    } else if (flag == "--link-delay") {
      parsed.options.linkDelay = std::chrono::milliseconds(number);
    } else if (flag == "--port") {
      parsed.options.port = static_cast<std::uint16_t>(number);
    } else if (flag == "--page-limit") {
      if (number < 1) {
        parsed.error = "bad number for --page-limit: " + value;
        return parsed;
      }
      parsed.options.pageLimit = number;
    } else {
      parsed.options.tokenLifetime = std::chrono::seconds(number);
    }
  }
  return parsed;
}

}  // namespace

int main(int argc, char** argv) {
  Parsed parsed = parseArguments(argc, argv);
  if (parsed.help) {
    std::cout << kUsage;
    return 0;
  }
  if (!parsed.error.empty()) {
    std::cerr << "kestrel-sandbox: " << parsed.error << "\n\n" << kUsage;
    return 2;
  }

  // Serving threads inherit this mask, so the signals reach sigwait below only.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::string seedFile = parsed.options.seedFile;
  Sandbox::Started started = Sandbox::start(std::move(parsed.options));
  if (!started.sandbox) {
    std::cerr << "kestrel-sandbox: " << started.error << "\n";
    return 1;
  }
  Sandbox& sandbox = *started.sandbox;
  std::cout << "kestrel-sandbox listening on 127.0.0.1:" << sandbox.port() << "\n"
            << "  seed:          " << (seedFile.empty() ? "(none)" : seedFile) << "\n"
            << "  state:         " << sandbox.stateDir() << "\n"
            << "  login service: " << Sandbox::loginHost(false) << ", " << Sandbox::loginHost(true)
            << "\n"
            << "  zone service:  " << Sandbox::zoneServiceHost(false) << ", "
            << Sandbox::zoneServiceHost(true) << "\n"
            << "  control API:   " << sandbox.proxyUrl() << "/_sandbox/\n"
            << "Paste into a shell to use it:\n"
            << "export HTTPS_PROXY=" << sandbox.proxyUrl() << "\n"
            << "export SSL_CERT_FILE=" << sandbox.caFile() << std::endl;

  int signal = 0;
  sigwait(&stopSignals, &signal);
  std::cout << "kestrel-sandbox: stopping" << std::endl;
  sandbox.stop();
  return 0;
}
