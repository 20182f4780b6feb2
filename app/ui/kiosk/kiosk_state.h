#pragma once

// Which view the guest kiosk shows. Only in memory, never stored. (Whether the kiosk is
// shown at all is AppScope::kioskActive.)

#include <QString>

enum class KioskState { idle, slideshow, gallery, preview };

inline QString kioskStateName(KioskState state) {
    switch (state) {
    case KioskState::idle: return QStringLiteral("idle");
    case KioskState::slideshow: return QStringLiteral("slideshow");
    case KioskState::gallery: return QStringLiteral("gallery");
    case KioskState::preview: break;
    }
    return QStringLiteral("preview");
}
