#include "app/presets/KVQuickLookWidget.h"

#include <QGridLayout>
#include <QPixmap>
#include <QToolButton>

#include <cmath>

KVQuickLookWidget::KVQuickLookWidget(QSize size, QMap<int, QImage> thumbs, QMap<int, KVPresetInfo> infos,
                                     QString collection, QWidget* parent)
    : QWidget(parent)
    , m_thumbs(thumbs)
    , m_infos(infos)
    , m_collection(collection)
{
    setObjectName(QStringLiteral("KVQuickLookWidget"));
    resize(size);
    setAutoFillBackground(true);
    QGridLayout* grid = new QGridLayout(this);
    const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(thumbs.size())))));
    int n = 0;
    for (auto it = thumbs.constBegin(); it != thumbs.constEnd(); ++it, ++n) {
        const int index = it.key();
        QToolButton* cell = new QToolButton(this);
        cell->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        cell->setText(infos.value(index).name);
        if (!it.value().isNull()) {
            cell->setIcon(QPixmap::fromImage(it.value()));
            cell->setIconSize(it.value().size().scaled(size / (columns + 1), Qt::KeepAspectRatio));
        }
        connect(cell, &QToolButton::clicked, this, [this, index]() { emit presetClicked(index); });
        grid->addWidget(cell, n / columns, n % columns);
        m_cells.insert(index, cell);
    }
}
