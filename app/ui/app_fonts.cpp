#include "ui/app_fonts.h"

QUrl AppFonts::materialIcons() { return QUrl::fromLocalFile(QStringLiteral(VELLOWAY_MATERIAL_ICONS_FONT)); }
