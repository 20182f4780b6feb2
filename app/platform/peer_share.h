#pragma once

// One client on the event network must never take every place the server has. Each
// shared limit (connections, IPP requests being received, jobs awaiting a document, event
// streams) also holds per peer: a peer gets at most a quarter of it, and at least one place.
// A peer is an IPv4 address, or the /64 network of an IPv6 address (one host can take as
// many addresses in its /64 as it likes).
//
//   peer_share::Places streams(50);
//   const QString peer = peer_share::keyOf(request.peerAddress());
//   if (!streams.take(peer)) refuse();   // full, or this peer holds its share
//   ...
//   streams.give(peer);

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>

namespace peer_share {

// "192.0.2.7" for an IPv4 peer (IPv4-mapped IPv6 included), "2001:db8:1:2::/64" for an
// IPv6 peer, "unknown" without an address.
QString keyOf(const QHostAddress &address);

// The places one peer may hold of a limit.
constexpr int shareOf(int limit) { return std::max(1, limit / 4); }

// When every place is taken and a newcomer arrives: the peer that gives one back, among
// the candidates (peers with a place that can be taken back), by the places each holds
// (`held`): the one holding the most, if it holds at least `margin` more than the
// newcomer. So a few addresses cannot keep every place between them, and with a margin of
// two places even out instead of passing back and forth between peers that hold as many.
std::optional<QString> peerToYield(const QHash<QString, int> &held, const QList<QString> &candidates,
                                   const QString &newcomer, int margin);

// The places of one limit, counted per peer.
class Places {
public:
    explicit Places(int limit) : _limit(limit) {}

    // Takes a place for the peer; false when all are taken or the peer holds its share.
    bool take(const QString &peer);
    // Gives back a place taken for the peer.
    void give(const QString &peer);

    int held(const QString &peer) const { return _held.value(peer); }
    int total() const { return _total; }
    int limit() const { return _limit; }
    int share() const { return shareOf(_limit); }
    // Whether a take for the peer would fail on the peer's share rather than the whole limit.
    bool peerFull(const QString &peer) const { return held(peer) >= share(); }

private:
    int _limit;
    int _total = 0;
    QHash<QString, int> _held;
};

} // namespace peer_share
