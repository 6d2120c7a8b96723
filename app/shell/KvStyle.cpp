/*
 * Builds on Qt's "Windows" style and changes the palette step and one slider hint; other hints go
 * through to the base.
 */
#include "app/shell/KvStyle.h"

#include <QStyleFactory>

KvStyle::KvStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

// Empty, so the base style leaves the palette as it was given.
void KvStyle::polish(QPalette&) {}

int KvStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                       QStyleHintReturn* returnData) const
{
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
        return Qt::LeftButton | Qt::MiddleButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
