#include "platform/peer_share.h"

#include "platform/http_message.h"

#include <chrono>
#include <map>

namespace peer_share {

QString keyOf(const QHostAddress &given) {
    const QHostAddress address = http::plainAddress(given);
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return QStringLiteral("unknown");
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Places::State {
    struct Holder {
        QString peer;
        qint64 sinceMs = 0;
        GivenUp givenUp;
    };

    int limit = 0;
    Rules rules;
    Clock clock;
    // By ticket id: ids only grow, so the first of a peer is its longest held.
    std::map<quint64, Holder> holders;
    QHash<QString, int> held;
    quint64 nextId = 1;
    QHash<QString, qint64> waitingSince; // peers refused for want of a place, when last
    QHash<QString, qint64> cutAt;        // peers whose place was cut, when

    // Takes the holder out and gives its place back.
    std::optional<Holder> free(quint64 id) {
        const auto it = holders.find(id);
        if (it == holders.end())
            return std::nullopt;
        Holder holder = std::move(it->second);
        holders.erase(it);
        if (const auto h = held.find(holder.peer); h != held.end() && --*h <= 0)
            held.erase(h);
        return holder;
    }

    void noteCut(const QString &peer) {
        if (rules.pauseAfterCutMs > 0)
            cutAt[peer] = clock();
    }

    void forgetOld(qint64 now) {
        auto forget = [now](QHash<QString, qint64> &times, qint64 keepMs) {
            for (auto it = times.begin(); it != times.end();)
                it = now - it.value() >= keepMs ? times.erase(it) : std::next(it);
        };
        forget(waitingSince, rules.waitingMs);
        forget(cutAt, rules.pauseAfterCutMs);
    }

    bool anotherWaits(const QString &peer) const {
        for (auto it = waitingSince.cbegin(); it != waitingSince.cend(); ++it)
            if (it.key() != peer)
                return true;
        return false;
    }

    // The place given up for the newcomer, if any: the longest held of the peer holding the
    // most, when that is more than the newcomer will hold; else one held too long.
    std::optional<quint64> placeFor(const QString &newcomer, qint64 now) const {
        std::optional<quint64> chosen;
        int most = held.value(newcomer) + 1;
        // In id order, so among peers holding as many the one whose place is oldest gives.
        for (const auto &[id, holder] : holders) {
            const int count = held.value(holder.peer);
            if (holder.peer != newcomer && count > most) {
                most = count;
                chosen = id;
            }
        }
        if (chosen || rules.longestHoldMs <= 0)
            return chosen;
        for (const auto &[id, holder] : holders)
            if (holder.peer != newcomer && now - holder.sinceMs > rules.longestHoldMs)
                return id;
        return std::nullopt;
    }
};

Places::Places(int limit, Rules rules, Clock clock) : _state(std::make_shared<State>()) {
    _state->limit = limit;
    _state->rules = rules;
    _state->clock = clock ? std::move(clock) : Clock(steadyMs);
}

Places::~Places() = default;

void Places::setRules(Rules rules) { _state->rules = rules; }

int Places::held(const QString &peer) const { return _state->held.value(peer); }

int Places::total() const { return int(_state->holders.size()); }

int Places::limit() const { return _state->limit; }

Places::Taken Places::take(const QString &peer) {
    State &s = *_state;
    const qint64 now = s.clock();
    s.forgetOld(now);
    if (held(peer) >= share())
        return {std::nullopt, Refusal::ownShare, {}};
    const bool paused = s.cutAt.contains(peer);
    if (paused && s.anotherWaits(peer))
        return {std::nullopt, Refusal::paused, {}};
    std::optional<State::Holder> gone;
    if (total() >= s.limit) {
        const std::optional<quint64> place = s.placeFor(peer, now);
        if (!place) {
            // A peer pausing after a cut does not keep the others waiting.
            if (!paused)
                s.waitingSince[peer] = now;
            return {std::nullopt, Refusal::full, {}};
        }
        gone = s.free(*place);
        s.noteCut(gone->peer);
    }
    const quint64 id = s.nextId++;
    s.holders.emplace(id, State::Holder{peer, now, {}});
    ++s.held[peer];
    s.waitingSince.remove(peer);
    Taken taken{Ticket(_state, id, peer), Refusal::none, {}};
    if (gone) {
        taken.from = gone->peer;
        // Last: whatever it stops may take or give places itself.
        if (gone->givenUp)
            gone->givenUp(peer);
    }
    return taken;
}

// ---- Ticket ----

Places::Ticket::Ticket(Ticket &&other) noexcept
    : _state(std::move(other._state)), _id(std::exchange(other._id, 0)), _peer(std::move(other._peer)) {}

Places::Ticket &Places::Ticket::operator=(Ticket &&other) noexcept {
    if (this != &other) {
        release();
        _state = std::move(other._state);
        _id = std::exchange(other._id, 0);
        _peer = std::move(other._peer);
    }
    return *this;
}

Places::Ticket::~Ticket() { release(); }

void Places::Ticket::onGivenUp(GivenUp givenUp) {
    if (const auto state = _state.lock())
        if (const auto it = state->holders.find(_id); it != state->holders.end())
            it->second.givenUp = std::move(givenUp);
}

void Places::Ticket::release() {
    if (const auto state = _state.lock())
        state->free(_id);
    _state.reset();
}

void Places::Ticket::cut() {
    if (const auto state = _state.lock(); state && state->holders.count(_id))
        state->noteCut(_peer);
    release();
}

bool Places::Ticket::held() const {
    const auto state = _state.lock();
    return state && state->holders.count(_id) > 0;
}

} // namespace peer_share
