#include "platform/peer_share.h"

#include "platform/http_message.h"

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

std::optional<QString> peerToYield(const QHash<QString, int> &held, const QList<QString> &candidates,
                                   const QString &newcomer, int margin) {
    std::optional<QString> chosen;
    int most = held.value(newcomer) + margin - 1;
    for (const QString &peer : candidates) {
        const int count = held.value(peer);
        if (peer != newcomer && count > most) {
            most = count;
            chosen = peer;
        }
    }
    return chosen;
}

bool Places::take(const QString &peer) {
    if (_total >= _limit || held(peer) >= share())
        return false;
    ++_held[peer];
    ++_total;
    return true;
}

void Places::give(const QString &peer) {
    const auto it = _held.find(peer);
    if (it == _held.end())
        return;
    --_total;
    if (--*it <= 0)
        _held.erase(it);
}

} // namespace peer_share
