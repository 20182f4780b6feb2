// dns-sd over avahi-client: register (-R), browse (-B), look up (-L) and address (-G v4)
// modes that run until killed and print one flushed line per event, for callers that
// read the output through a pipe while the command runs.
//
// Line shapes (TS is local time as " H:MM:SS.mmm"):
//   -R  Registering Service NAME.TYPE[.DOMAIN] port PORT[ TXT ITEM ...]
//       TS  Got a reply for service NAME.TYPE.DOMAIN.: Name now registered and active
//       TS  Name conflict for service NAME.TYPE.DOMAIN.: renamed to NEWNAME
//   -B  TS  Add|Rmv  FLAGS  IF DOMAIN.  TYPE.  INSTANCE NAME      (name as published)
//   -L  TS  ESCAPED.FULL.NAME. can be reached at HOST.:PORT (interface IF) TXT ITEM ...
//   -G  TS  Add  FLAGS  IF ADDRESS  HOST.
// Before its events each mode prints its header (-R the "Registering Service" line, -B
// "Browsing for TYPE.DOMAIN", -L "Lookup ESCAPED.FULL.NAME", -G none), then
// "DATE: ---Www DD Mon YYYY---" and "TS  ...STARTING...", and -B and -G a column title
// line starting "Timestamp". Errors go to standard error with a non-zero exit code: 2 for
// a bad command line, 1 when avahi is unreachable or refuses.
//
// -R outlives the daemon: when avahi-daemon stops or restarts, the command waits for it
// (a note on standard error) and registers its service again once the daemon runs, so an
// advertisement is never lost to a daemon restart. Only a system bus that cannot be
// reached at all ends it.
//
// The -L line carries its TXT items after the address so that a caller taking the
// first "HOST:PORT" of each line never reads one out of a TXT value; the -G line puts
// the address before the host name for the same reason.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>
#include <avahi-common/timeval.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <sys/time.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

constexpr int exitUsage = 2;
constexpr int exitFailure = 1;

// ---- output ---------------------------------------------------------------------------

void printLine(const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(size > 0 ? size_t(size) : 0, '\0');
    if (size > 0)
        std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    va_end(args);
    return out;
}

void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void fail(const char *fmt, ...) {
    std::fputs("dns-sd: ", stderr);
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::string timestamp() {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return format("%2d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, int(now.tv_usec / 1000));
}

void printEvent(const std::string &text) { printLine(timestamp() + "  " + text); }

void printStart() {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char date[64];
    std::strftime(date, sizeof date, "%a %d %b %Y", &local);
    printLine(std::string("DATE: ---") + date + "---");
    printEvent("...STARTING...");
}

// Control characters would split or corrupt a line; they are shown as \DDD. Everything
// else stays as published, so a browsed name can be passed back to -L unchanged.
std::string lineSafe(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            out += format("\\%03u", unsigned(c));
        else
            out += char(c);
    }
    return out;
}

// One TXT item with its spaces and backslashes escaped, so the items of a record stay
// apart when printed on one line.
std::string txtItem(std::string_view item) {
    std::string out;
    for (const unsigned char c : item) {
        if (c == '\\' || c == ' ')
            out += {'\\', char(c)};
        else if (c < 0x20 || c == 0x7f)
            out += format("\\%03u", unsigned(c));
        else
            out += char(c);
    }
    return out;
}

// A resolved record's items, in the order they travel on the wire.
std::vector<std::string> txtItems(AvahiStringList *txt) {
    std::vector<std::string> items;
    for (AvahiStringList *item = txt; item; item = avahi_string_list_get_next(item))
        items.emplace_back(reinterpret_cast<const char *>(avahi_string_list_get_text(item)),
                           avahi_string_list_get_size(item));
    return items;
}

std::string joinTxt(const std::vector<std::string> &items) {
    std::string out;
    for (const std::string &item : items)
        out += (out.empty() ? "" : " ") + txtItem(item);
    return out;
}

std::string withDot(std::string name) {
    if (name.empty() || name.back() != '.')
        name += '.';
    return name;
}

// ---- event loop and signals -------------------------------------------------------------

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

struct Loop {
    AvahiSimplePoll *poll = nullptr;
    AvahiClient *client = nullptr;
    int exitCode = 0;

    Loop() = default;
    Loop(const Loop &) = delete;
    Loop &operator=(const Loop &) = delete;
    ~Loop() {
        // The daemon withdraws what the client registered as soon as it disconnects.
        if (client)
            avahi_client_free(client);
        if (poll)
            avahi_simple_poll_free(poll);
    }

    void quit(int code) {
        if (exitCode == 0)
            exitCode = code;
        avahi_simple_poll_quit(poll);
    }
};

// SIGTERM and SIGINT end the loop through a pipe the loop watches, so the withdrawal
// runs outside the handler.
void watchSignals(Loop &loop) {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        fail("cannot create a pipe: %s", std::strerror(errno));
        std::exit(exitFailure);
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A reader that goes away must not end a registration.
    std::signal(SIGPIPE, SIG_IGN);
    const AvahiPoll *api = avahi_simple_poll_get(loop.poll);
    api->watch_new(
        api, signalPipe[0], AVAHI_WATCH_IN,
        [](AvahiWatch *, int, AvahiWatchEvent, void *userdata) { static_cast<Loop *>(userdata)->quit(0); }, &loop);
}

const char *clientError(AvahiClient *client) { return avahi_strerror(avahi_client_errno(client)); }

// Losing the daemon ends the command, with a non-zero exit code.
void onClientState(AvahiClient *client, AvahiClientState state, void *userdata) {
    if (state == AVAHI_CLIENT_FAILURE) {
        fail("lost the avahi daemon: %s", clientError(client));
        static_cast<Loop *>(userdata)->quit(exitFailure);
    }
}

// ---- register ---------------------------------------------------------------------------

struct Registration {
    Loop *loop = nullptr;
    std::string name;
    std::string type;
    std::vector<std::string> subtypes;
    const char *domain = nullptr; // null: the daemon's default domain
    uint16_t port = 0;
    std::vector<std::string> txt;
    AvahiEntryGroup *group = nullptr;

    std::string fullName(AvahiClient *client) const {
        const char *shown = domain ? domain : avahi_client_get_domain_name(client);
        return lineSafe(name) + "." + type + "." + withDot(shown ? shown : "local");
    }
};

void publish(Registration &reg, AvahiClient *client);

void rename(Registration &reg, AvahiClient *client) {
    char *alternative = avahi_alternative_service_name(reg.name.c_str());
    const std::string old = reg.fullName(client);
    reg.name = alternative;
    avahi_free(alternative);
    printEvent("Name conflict for service " + old + ": renamed to " + lineSafe(reg.name));
}

void onGroupState(AvahiEntryGroup *group, AvahiEntryGroupState state, void *userdata) {
    auto &reg = *static_cast<Registration *>(userdata);
    AvahiClient *client = avahi_entry_group_get_client(group);
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        printEvent("Got a reply for service " + reg.fullName(client) + ": Name now registered and active");
        break;
    case AVAHI_ENTRY_GROUP_COLLISION:
        // Another host holds the name: take avahi's next alternative ("Name #2", ...).
        rename(reg, client);
        publish(reg, client);
        break;
    case AVAHI_ENTRY_GROUP_FAILURE:
        fail("registration failed: %s", clientError(client));
        reg.loop->quit(exitFailure);
        break;
    case AVAHI_ENTRY_GROUP_UNCOMMITED:
    case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
}

int addEntries(Registration &reg) {
    AvahiStringList *txt = nullptr;
    for (const std::string &item : reg.txt)
        txt = avahi_string_list_add_arbitrary(txt, reinterpret_cast<const uint8_t *>(item.data()), item.size());
    int error = avahi_entry_group_add_service_strlst(reg.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                     AvahiPublishFlags(0), reg.name.c_str(), reg.type.c_str(),
                                                     reg.domain, nullptr, reg.port, txt);
    avahi_string_list_free(txt);
    for (size_t i = 0; error == AVAHI_OK && i < reg.subtypes.size(); ++i) {
        const std::string subtype = reg.subtypes[i] + "._sub." + reg.type;
        error = avahi_entry_group_add_service_subtype(reg.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                      AvahiPublishFlags(0), reg.name.c_str(), reg.type.c_str(),
                                                      reg.domain, subtype.c_str());
    }
    return error == AVAHI_OK ? avahi_entry_group_commit(reg.group) : error;
}

void publish(Registration &reg, AvahiClient *client) {
    if (!reg.group) {
        reg.group = avahi_entry_group_new(client, onGroupState, &reg);
        if (!reg.group) {
            fail("cannot create an avahi entry group: %s", clientError(client));
            reg.loop->quit(exitFailure);
            return;
        }
    }
    avahi_entry_group_reset(reg.group);
    int error = addEntries(reg);
    // A service of this daemon already holds the name: same practice as a conflict on the
    // network. The alternatives run out only after thousands of tries.
    for (int tries = 0; error == AVAHI_ERR_COLLISION && tries < 10000; ++tries) {
        rename(reg, client);
        avahi_entry_group_reset(reg.group);
        error = addEntries(reg);
    }
    if (error != AVAHI_OK) {
        fail("cannot register %s: %s", reg.fullName(client).c_str(), avahi_strerror(error));
        reg.loop->quit(exitFailure);
    }
}

void onRegisterClientState(AvahiClient *client, AvahiClientState state, void *userdata);

// A client that waits for a daemon which is not there (yet) rather than failing.
AvahiClient *newWaitingClient(Registration &reg, int *error) {
    return avahi_client_new(avahi_simple_poll_get(reg.loop->poll), AVAHI_CLIENT_NO_FAIL, onRegisterClientState,
                            &reg, error);
}

// Runs from the loop, never inside the client's own callback: the old client goes (with
// its entry group) and a new one waits for the daemon to come back.
void reconnect(AvahiTimeout *timeout, void *userdata) {
    auto &reg = *static_cast<Registration *>(userdata);
    avahi_simple_poll_get(reg.loop->poll)->timeout_free(timeout);
    reg.group = nullptr;
    avahi_client_free(reg.loop->client);
    int error = 0;
    reg.loop->client = newWaitingClient(reg, &error);
    if (!reg.loop->client) {
        fail("avahi is not available: %s", avahi_strerror(error));
        reg.loop->quit(exitFailure);
    }
}

void onRegisterClientState(AvahiClient *client, AvahiClientState state, void *userdata) {
    auto &reg = *static_cast<Registration *>(userdata);
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        if (!reg.group || avahi_entry_group_is_empty(reg.group))
            publish(reg, client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The daemon is (re)establishing its host name; our entries go back up once it runs.
        if (reg.group)
            avahi_entry_group_reset(reg.group);
        break;
    case AVAHI_CLIENT_FAILURE:
        if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
            // The daemon stopped or restarted and took our entries with it.
            fail("lost the avahi daemon; registering again once it runs");
            const AvahiPoll *api = avahi_simple_poll_get(reg.loop->poll);
            timeval now{};
            avahi_elapse_time(&now, 0, 0);
            if (!api->timeout_new(api, &now, reconnect, &reg)) {
                fail("cannot wait for the avahi daemon");
                reg.loop->quit(exitFailure);
            }
            break;
        }
        onClientState(client, state, reg.loop);
        break;
    case AVAHI_CLIENT_CONNECTING:
        break;
    }
}

// ---- browse -------------------------------------------------------------------------------

struct Browse {
    Loop *loop = nullptr;
    // avahi reports a service once per interface and address family; one line per interface.
    std::map<std::tuple<int, std::string, std::string, std::string>, int> seen;
};

void onBrowse(AvahiServiceBrowser *browser, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event,
              const char *name, const char *type, const char *domain, AvahiLookupResultFlags, void *userdata) {
    auto &browse = *static_cast<Browse *>(userdata);
    if (event == AVAHI_BROWSER_FAILURE) {
        fail("browsing failed: %s", clientError(avahi_service_browser_get_client(browser)));
        browse.loop->quit(exitFailure);
        return;
    }
    if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE)
        return;
    const auto key = std::make_tuple(int(interface), std::string(name), std::string(type), std::string(domain));
    const bool add = event == AVAHI_BROWSER_NEW;
    if (add) {
        if (++browse.seen[key] > 1)
            return;
    } else {
        const auto found = browse.seen.find(key);
        if (found == browse.seen.end() || --found->second > 0)
            return;
        browse.seen.erase(found);
    }
    printEvent(format("%s %8d %3d %-20s %-20s %s", add ? "Add" : "Rmv", add ? 2 : 0, int(interface),
                      withDot(domain).c_str(), withDot(type).c_str(), lineSafe(name).c_str()));
}

// ---- look up and address ------------------------------------------------------------------

// One resolver kept asking until the command is killed: avahi gives up on an unanswered
// query after a few seconds, and how long to wait is the caller's decision.
struct Query {
    Loop *loop = nullptr;
    std::string subject;
    std::function<bool(AvahiClient *, Query *)> start; // false when avahi refuses

    void begin(AvahiClient *client) {
        if (!start(client, this)) {
            fail("cannot look up %s: %s", subject.c_str(), clientError(client));
            loop->quit(exitFailure);
        }
    }
    void failed(AvahiClient *client, int error) {
        if (error == AVAHI_ERR_TIMEOUT)
            return begin(client);
        fail("looking up %s failed: %s", subject.c_str(), avahi_strerror(error));
        loop->quit(exitFailure);
    }
};

// A resolver that failed is freed and, when it only timed out, replaced.
template <typename Resolver>
void resolverFailed(Resolver *resolver, AvahiClient *client, int (*release)(Resolver *), void *query) {
    const int error = avahi_client_errno(client);
    release(resolver);
    static_cast<Query *>(query)->failed(client, error);
}

void onResolved(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                const char *name, const char *type, const char *domain, const char *host, const AvahiAddress *,
                uint16_t port, AvahiStringList *txt, AvahiLookupResultFlags, void *userdata) {
    if (event == AVAHI_RESOLVER_FAILURE)
        return resolverFailed(resolver, avahi_service_resolver_get_client(resolver), avahi_service_resolver_free,
                              userdata);
    char full[AVAHI_DOMAIN_NAME_MAX];
    if (avahi_service_name_join(full, sizeof full, name, type, domain) != AVAHI_OK)
        return;
    const std::string items = joinTxt(txtItems(txt));
    printEvent(format("%s can be reached at %s:%u (interface %d)", withDot(full).c_str(),
                      withDot(lineSafe(host)).c_str(), unsigned(port), int(interface)) +
               (items.empty() ? "" : " TXT " + items));
}

void onAddress(AvahiHostNameResolver *resolver, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
               const char *name, const AvahiAddress *found, AvahiLookupResultFlags, void *userdata) {
    if (event == AVAHI_RESOLVER_FAILURE)
        return resolverFailed(resolver, avahi_host_name_resolver_get_client(resolver),
                              avahi_host_name_resolver_free, userdata);
    char text[AVAHI_ADDRESS_STR_MAX];
    avahi_address_snprint(text, sizeof text, found);
    printEvent(format("Add %8d %3d %-16s %s", 2, int(interface), text, withDot(lineSafe(name)).c_str()));
}

// ---- command line -------------------------------------------------------------------------

int usage() {
    std::fputs("usage: dns-sd -R NAME TYPE DOMAIN PORT [KEY=VALUE ...]   register until killed\n"
               "       dns-sd -B TYPE [DOMAIN]                         browse until killed\n"
               "       dns-sd -L NAME TYPE [DOMAIN]                    look up until killed\n"
               "       dns-sd -G v4 HOST                               IPv4 address until killed\n"
               "TYPE of -R may name subtypes: _ipp._tcp,_universal\n",
               stderr);
    return exitUsage;
}

// "." and "" stand for the default domain.
const char *domainArgument(const char *domain) {
    return (!domain || !*domain || std::strcmp(domain, ".") == 0) ? nullptr : domain;
}

bool validDomain(const char *domain) { return !domain || avahi_is_valid_domain_name(domain); }

bool parsePort(const char *text, uint16_t &port) {
    if (!*text || std::strlen(text) > 5)
        return false;
    unsigned value = 0;
    for (const char *c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + unsigned(*c - '0');
    }
    if (value > 65535)
        return false;
    port = uint16_t(value);
    return true;
}

std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

bool startLoop(Loop &loop) {
    loop.poll = avahi_simple_poll_new();
    if (!loop.poll) {
        fail("cannot create an event loop");
        return false;
    }
    watchSignals(loop);
    return true;
}

// Connects to the daemon; without it the command fails at once rather than wait.
bool connect(Loop &loop, AvahiClientCallback callback, void *userdata) {
    if (!startLoop(loop))
        return false;
    int error = 0;
    loop.client = avahi_client_new(avahi_simple_poll_get(loop.poll), AvahiClientFlags(0), callback, userdata, &error);
    if (!loop.client) {
        fail("avahi is not available: %s", avahi_strerror(error));
        return false;
    }
    return true;
}

int run(Loop &loop) {
    while (avahi_simple_poll_iterate(loop.poll, -1) == 0) {
    }
    return loop.exitCode;
}

int registerService(int argc, char **argv) {
    if (argc < 6)
        return usage();
    Registration reg;
    reg.name = argv[2];
    const std::vector<std::string> types = split(argv[3], ',');
    reg.type = types.front();
    reg.subtypes.assign(types.begin() + 1, types.end());
    reg.domain = domainArgument(argv[4]);
    for (int i = 6; i < argc; ++i)
        reg.txt.emplace_back(argv[i]);

    if (!avahi_is_valid_service_name(reg.name.c_str())) {
        fail("not a valid service name (1 to 63 bytes of UTF-8): %s", lineSafe(reg.name).c_str());
        return exitUsage;
    }
    if (!avahi_is_valid_service_type_strict(reg.type.c_str())) {
        fail("not a valid service type: %s", reg.type.c_str());
        return exitUsage;
    }
    for (const std::string &subtype : reg.subtypes)
        if (!avahi_is_valid_service_subtype((subtype + "._sub." + reg.type).c_str())) {
            fail("not a valid subtype: %s", subtype.c_str());
            return exitUsage;
        }
    if (!validDomain(reg.domain)) {
        fail("not a valid domain: %s", argv[4]);
        return exitUsage;
    }
    if (!parsePort(argv[5], reg.port)) {
        fail("not a port number: %s", argv[5]);
        return exitUsage;
    }
    for (const std::string &item : reg.txt)
        if (item.size() > 255) {
            fail("TXT item longer than 255 bytes: %s", lineSafe(item.substr(0, 40)).c_str());
            return exitUsage;
        }

    std::string header = "Registering Service " + lineSafe(reg.name) + "." + argv[3] +
                         (reg.domain ? "." + std::string(reg.domain) : "") + " port " + argv[5];
    if (!reg.txt.empty())
        header += " TXT " + joinTxt(reg.txt);
    printLine(header);
    printStart();

    Loop loop;
    reg.loop = &loop;
    if (!startLoop(loop))
        return exitFailure;
    // Waits for a daemon that is not running yet; fails at once without a system bus.
    int error = 0;
    loop.client = newWaitingClient(reg, &error);
    if (!loop.client) {
        fail("avahi is not available: %s", avahi_strerror(error));
        return exitFailure;
    }
    return run(loop);
}

int browse(int argc, char **argv) {
    if (argc < 3 || argc > 4)
        return usage();
    const char *type = argv[2];
    const char *domain = domainArgument(argc > 3 ? argv[3] : nullptr);
    if (!avahi_is_valid_service_type_generic(type) || !validDomain(domain)) {
        fail("not a valid service type or domain: %s %s", type, domain ? domain : "");
        return exitUsage;
    }
    printLine(std::string("Browsing for ") + type + "." + (domain ? domain : "local"));
    printStart();

    Loop loop;
    Browse state{&loop, {}};
    if (!connect(loop, onClientState, &loop))
        return exitFailure;
    printLine(format("Timestamp     A/R    Flags  if %-20s %-20s %s", "Domain", "Service Type", "Instance Name"));
    if (!avahi_service_browser_new(loop.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type, domain,
                                   AvahiLookupFlags(0), onBrowse, &state)) {
        fail("cannot browse for %s: %s", type, clientError(loop.client));
        return exitFailure;
    }
    return run(loop);
}

int lookup(int argc, char **argv) {
    if (argc < 4 || argc > 5)
        return usage();
    const std::string name = argv[2], type = argv[3];
    const char *domain = domainArgument(argc > 4 ? argv[4] : nullptr);
    if (!avahi_is_valid_service_name(name.c_str()) || !avahi_is_valid_service_type_generic(type.c_str()) ||
        !validDomain(domain)) {
        fail("not a valid service name, type or domain: %s %s", lineSafe(name).c_str(), argv[3]);
        return exitUsage;
    }
    char full[AVAHI_DOMAIN_NAME_MAX];
    if (avahi_service_name_join(full, sizeof full, name.c_str(), type.c_str(), domain ? domain : "local") == AVAHI_OK)
        printLine(std::string("Lookup ") + full);
    printStart();

    Loop loop;
    Query query{&loop, lineSafe(name), [&](AvahiClient *client, Query *self) {
                    // The address is the -G mode's business; a host with no IPv4 still resolves.
                    return avahi_service_resolver_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.c_str(),
                                                      type.c_str(), domain, AVAHI_PROTO_UNSPEC,
                                                      AVAHI_LOOKUP_NO_ADDRESS, onResolved, self) != nullptr;
                }};
    if (!connect(loop, onClientState, &loop))
        return exitFailure;
    query.begin(loop.client);
    return run(loop);
}

int address(int argc, char **argv) {
    if (argc != 4 || std::strcmp(argv[2], "v4") != 0)
        return usage();
    std::string host = argv[3];
    // A name as printed by -L ends with the root dot.
    if (host.size() > 1 && host.back() == '.' && host[host.size() - 2] != '\\')
        host.pop_back();
    if (!avahi_is_valid_domain_name(host.c_str())) {
        fail("not a valid host name: %s", lineSafe(argv[3]).c_str());
        return exitUsage;
    }
    printStart();

    Loop loop;
    Query query{&loop, lineSafe(host), [&](AvahiClient *client, Query *self) {
                    return avahi_host_name_resolver_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, host.c_str(),
                                                        AVAHI_PROTO_INET, AvahiLookupFlags(0), onAddress,
                                                        self) != nullptr;
                }};
    if (!connect(loop, onClientState, &loop))
        return exitFailure;
    printLine(format("Timestamp     A/R    Flags  if %-16s %s", "Address", "Hostname"));
    query.begin(loop.client);
    return run(loop);
}

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "-R")
        return registerService(argc, argv);
    if (mode == "-B")
        return browse(argc, argv);
    if (mode == "-L")
        return lookup(argc, argv);
    if (mode == "-G")
        return address(argc, argv);
    return usage();
}
