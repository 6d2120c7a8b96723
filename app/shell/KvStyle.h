#pragma once
#include <QProxyStyle>

// The application's widget style: the plain "Windows" look, with sliders that
// jump straight to a left- or middle-button click.
class KvStyle : public QProxyStyle {
    Q_OBJECT
public:
    KvStyle();

    void polish(QPalette& palette) override;
    using QProxyStyle::polish;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};
