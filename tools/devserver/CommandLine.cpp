/*
 * Turns the devserver's argument list into Options. Each option takes the next argument as its
 * value: path options are stored as given, and port options are parsed into integers. Once every
 * argument is read, a final check throws out combinations that cannot start a server. Every
 * failure is thrown as a CommandLineError with a one-line message, and --help ends parsing at
 * once. kHelp holds the usage text, including the scenario file format and the log keys.
 */
#include "devserver/CommandLine.h"

#include <cctype>
#include <cstdlib>
#include <map>

namespace haulmark::devserver {

// Nothing here prints this text; for --help or -h, ParseCommandLine only sets Options::help and
// returns.
const char* const kHelp =
    "usage: haulmark-devserver --scenario FILE [--http-port N]\n"
    "           [--https-port N --cert CERT.pem --key KEY.pem]\n"
    "           [--files DIR] [--log FILE] [--port-file FILE]\n"
    "\n"
    "A reference transaction and file server for trying stamped copies of the\n"
    "program on one machine. It listens on 127.0.0.1 only.\n"
    "\n"
    "  --scenario FILE    how to answer each download id (below)\n"
    "  --http-port N      serve HTTP on port N; 0 chooses a free port\n"
    "  --https-port N     serve HTTPS on port N; 0 chooses a free port\n"
    "  --cert CERT.pem    the HTTPS certificate (PEM), with --https-port\n"
    "  --key KEY.pem      its private key (PEM, no passphrase)\n"
    "  --files DIR        serve the regular files of DIR as /files/NAME\n"
    "  --log FILE         append the request log to FILE, not standard output\n"
    "  --port-file FILE   once listening, write \"http=N\" and/or \"https=N\"\n"
    "                     lines to FILE (whole at once, by renaming)\n"
    "At least one of --http-port and --https-port is needed.\n"
    "\n"
    "Transactions: a POST on any path with the query id=5003 (or a query of\n"
    "the address's own followed by \"?id=5003\") carrying a sealed, signed\n"
    "download-location request. The answer is sealed and signed the same way,\n"
    "under the request's HandshakeId, its text in the form clients read it\n"
    "(runs of blanks condensed). A request that\n"
    "fails a check gets HTTP 400; a download id that the scenario does not\n"
    "name gets <Error ID=\"40\">unknown download</Error>.\n"
    "\n"
    "Files: GET and HEAD of /files/NAME (NAME may be percent-encoded), with\n"
    "Last-Modified and byte ranges. Only regular files inside DIR are served.\n"
    "\n"
    "Scenario file:\n"
    "  <Scenario>\n"
    "    <Download Id=\"9c3a8e11-5b2f-4c6d-8e7a-1f2b3c4d5e6f\">\n"
    "      <Location URL=\"{https}/files/Setup%20Tool.exe\"/>\n"
    "      <Resource Type=\"Banner\" URL=\"{https}/files/banner.bmp\"/>\n"
    "      <Resource Type=\"Watermark\" URL=\"{http}/files/mark.bmp\"/>\n"
    "    </Download>\n"
    "    <Download Id=\"...\"><Error ID=\"39\">withdrawn</Error></Download>\n"
    "    <Download Id=\"...\" Fault=\"...\" PadTo=\"16383\"> ... </Download>\n"
    "  </Scenario>\n"
    "  Download Id is matched without regard to letter case. Its children:\n"
    "  Location (at most one), Resource (any number, answered in order), Error\n"
    "  (at most one, ID an integer). {http} and {https} in a URL stand for\n"
    "  http://127.0.0.1:PORT and https://127.0.0.1:PORT of this server.\n"
    "  Fault makes the answer wrong on purpose:\n"
    "    other-handshake  another HandshakeId\n"
    "    handshake-case   the request's HandshakeId in upper case (another id\n"
    "                     when it has no letter to change)\n"
    "    outer-signature  the envelope's signature altered\n"
    "    inner-signature  the inner answer's signature altered\n"
    "    not-xml          a plain-text body\n"
    "    html-500         HTTP 500 with an HTML page\n"
    "  PadTo=\"N\" pads the XML answer to exactly N bytes (at most 64 MiB) with a\n"
    "  comment after the declaration; an answer too long for N gets HTTP 500.\n"
    "\n"
    "Log: one JSON object a line for every request, with the keys time,\n"
    "method, path, query, status, range, userAgent, acceptLanguage,\n"
    "contentType, downloadId, handshakeId and result (ok, unknown-download,\n"
    "fault:NAME, pad-too-small, bad-query, bad-envelope, bad-outer-signature,\n"
    "bad-inner, bad-inner-signature, file, bad-range, refused, not-found,\n"
    "method-not-allowed, too-large, bad-request, error).\n"
    "\n"
    "Bad arguments or a scenario that does not parse give a one-line message on\n"
    "standard error and exit status 2; other failures to start give 1. SIGTERM\n"
    "and SIGINT stop the server with exit status 0.\n";

namespace {

// Parses a port value, checking more strictly than strtol does.
int ParsePort(const std::string& option, const std::string& text)
{
    char* end = nullptr;
    const long port = std::strtol(text.c_str(), &end, 10);
    // strtol skips leading blanks, takes a sign and stops at the first non-digit. So the value
    // must start with a digit, which rejects " 80", "+80" and "-1", and must be read to its end,
    // which rejects "80x". A huge number comes back as LONG_MAX and fails the range check, as
    // "65536" does. "0" passes; the help text says it chooses a free port.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0' || port < 0 ||
        port > 65535)
        throw CommandLineError(option + " wants a port from 0 to 65535, not \"" + text + "\"");
    // The range check above has already kept the value inside 0 to 65535, so the cast keeps it
    // whole.
    return int(port);
}

// Runs after every argument is read, so the order of the options on the command line does not
// matter. HTTP alone needs neither file; HTTPS needs both files.
void RequireConsistent(const Options& options)
{
    if (options.scenario.empty())
        throw CommandLineError("--scenario FILE is needed; see haulmark-devserver --help");
    if (!options.httpPort && !options.httpsPort)
        throw CommandLineError("give --http-port or --https-port (or both)");
    // True when either file is given, so "--cert a.pem" alone with only --http-port fails on the
    // last check rather than passing.
    const bool tlsFiles = !options.certificate.empty() || !options.key.empty();
    if (options.httpsPort && (options.certificate.empty() || options.key.empty()))
        throw CommandLineError("--https-port needs --cert and --key");
    if (!options.httpsPort && tlsFiles)
        throw CommandLineError("--cert and --key go with --https-port");
}

}  // namespace

// The two tables map option names to the fields they fill, so one loop handles every option. seen
// counts each name once, which makes a repeated option an error rather than letting the last value
// win.
Options ParseCommandLine(const std::vector<std::string>& args)
{
    Options options;
    const std::map<std::string, std::string*> paths = {
        {"--scenario", &options.scenario}, {"--cert", &options.certificate}, {"--key", &options.key},
        {"--files", &options.files},       {"--log", &options.log},          {"--port-file", &options.portFile},
    };
    const std::map<std::string, std::optional<int>*> ports = {
        {"--http-port", &options.httpPort}, {"--https-port", &options.httpsPort}};
    std::map<std::string, bool> seen;
    for (size_t at = 0; at < args.size(); ++at) {
        const std::string& option = args[at];
        // Returns before the consistency check and before any later argument is looked at. So
        // "--help --bogus" gives help, but "--bogus --help" throws on "--bogus" first.
        if (option == "--help" || option == "-h") {
            options.help = true;
            return options;
        }
        if (!paths.count(option) && !ports.count(option))
            throw CommandLineError("unknown option \"" + option + "\"; see haulmark-devserver --help");
        // An empty value is refused. This also keeps a path field from being set to "", which
        // RequireConsistent would read as the option not being given.
        if (at + 1 == args.size() || args[at + 1].empty())
            throw CommandLineError(option + " needs a value");
        // operator[] adds false on the first lookup, so only a second sight of a name throws.
        if (seen[option])
            throw CommandLineError(option + " is given twice");
        seen[option] = true;
        // The pre-increment uses up the value, and the loop's own ++at then moves past it. A value
        // that looks like an option is still taken as a value: "--log --files" sets log to
        // "--files".
        const std::string& value = args[++at];
        if (paths.count(option))
            *paths.at(option) = value;
        else
            *ports.at(option) = ParsePort(option, value);
    }
    // Only reached without --help, so a help request never fails these checks.
    RequireConsistent(options);
    return options;
}

}  // namespace haulmark::devserver
