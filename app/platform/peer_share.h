#pragma once

// One client on the event network must never take every place the server has. Each
// shared limit (connections, event streams, IPP upload places) also holds per peer: a peer
// gets at most a quarter of it, and at least one place. A peer is an IPv4 address, or the
// /64 network of an IPv6 address (one host can take as many addresses in its /64 as it
// likes).
//
// And places are taken in turn: when a peer finds every place taken, the peer holding the
// most gives up its longest-held place for it, whatever that place is doing, so a few
// addresses cannot keep every place between them. With Rules, a place held too long is
// given up for a peer that waits, and a peer whose place was cut waits its turn behind
// the others for a while.
//
//   peer_share::Places streams(50);
//   const QString peer = peer_share::keyOf(request.peerAddress());
//   peer_share::Places::Taken taken = streams.take(peer);
//   if (!taken.ticket) refuse();                       // full, or this peer holds its share
//   taken.ticket->onGivenUp([stream](const QString &newcomer) { stream->close(); });
//   ...                                                 // the ticket gives it back when it goes

#include <QHash>
#include <QHostAddress>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace peer_share {

// "192.0.2.7" for an IPv4 peer (IPv4-mapped IPv6 included), "2001:db8:1:2::/64" for an
// IPv6 peer, "unknown" without an address.
QString keyOf(const QHostAddress &address);

// The places one peer may hold of a limit.
constexpr int shareOf(int limit) { return std::max(1, limit / 4); }

// A monotonic clock in milliseconds.
using Clock = std::function<qint64()>;
qint64 steadyMs();

struct Rules {
    // A place held longer than this is given up for a peer that finds every place taken,
    // when no peer holds more than its due (0: never).
    qint64 longestHoldMs = 0;
    // A peer whose place was cut (given up, or cut by its holder, Ticket::cut) gets no
    // place for this long while another peer waits for one (0: no pause).
    qint64 pauseAfterCutMs = 0;
    // A peer refused for want of a free place counts as waiting for this long, or until it
    // gets one.
    qint64 waitingMs = 30'000;
};

// The places of one limit, counted per peer.
class Places {
    struct State;

public:
    // Told that the place was given up for the peer named: whatever held it stops now.
    using GivenUp = std::function<void(const QString &newcomer)>;

    // One place held; gives it back when it goes (or on release). Move-only.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket &&other) noexcept;
        Ticket &operator=(Ticket &&other) noexcept;
        Ticket(const Ticket &) = delete;
        Ticket &operator=(const Ticket &) = delete;
        ~Ticket();

        // What is told when the place is given up for a newcomer; set before anything else
        // can take a place.
        void onGivenUp(GivenUp givenUp);
        // Gives the place back.
        void release();
        // Gives the place back as cut: its peer waits its pause (Rules) behind the others.
        void cut();
        // Still held (not given back, nor given up for another peer).
        bool held() const;
        const QString &peer() const { return _peer; }

    private:
        friend class Places;
        Ticket(std::weak_ptr<State> state, quint64 id, QString peer)
            : _state(std::move(state)), _id(id), _peer(std::move(peer)) {}
        std::weak_ptr<State> _state;
        quint64 _id = 0;
        QString _peer;
    };

    enum class Refusal {
        none,
        full,     // every place is taken and none is due to this peer
        ownShare, // the peer holds its share already
        paused,   // the peer's place was cut a moment ago, and another peer waits
    };

    struct Taken {
        std::optional<Ticket> ticket; // none when refused
        Refusal refusal = Refusal::none;
        // The peer that gave up a place for this one, when one did.
        QString from;
    };

    explicit Places(int limit, Rules rules = {}, Clock clock = steadyMs);
    ~Places();
    Places(const Places &) = delete;
    Places &operator=(const Places &) = delete;

    // A place for the peer. When every place is taken, one is given up for it by the peer
    // holding the most, when that peer holds more than the newcomer will once it has its
    // place (so two peers never take a place back and forth); otherwise, with
    // Rules::longestHoldMs, by the place held longest beyond that. The one that gives up
    // its place is told (Ticket::onGivenUp) before this returns, after the place is the
    // newcomer's.
    Taken take(const QString &peer);

    // Rules for the takes from now on.
    void setRules(Rules rules);

    int held(const QString &peer) const;
    int total() const;
    int limit() const;
    int share() const { return shareOf(limit()); }
    // Whether a take for the peer would fail on the peer's share rather than the whole limit.
    bool peerFull(const QString &peer) const { return held(peer) >= share(); }

private:
    std::shared_ptr<State> _state;
};

} // namespace peer_share
