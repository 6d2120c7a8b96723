#pragma once
#include "app/exchange/piParam.h"

#include <QColor>
#include <QString>
#include <QVector>

class KvSavePresetDialog;
class MyMainWindow;
class QPixmap;
class QXmlStreamAttributes;
class QXmlStreamWriter;
class TFx;

// One preset in memory: the parameter record of the whole effect stack it
// applies, the attributes of its file, its place on disk and in the browser,
// an owned thumbnail and the colours of colour effects. Plain public data;
// the browser, the rows, the reader and the window read and set it.
class PresetItem {
public:
    PresetItem();
    explicit PresetItem(const piParam& params, const QString& name = QString());
    ~PresetItem();
    PresetItem(const PresetItem&) = delete;
    PresetItem& operator=(const PresetItem&) = delete;

    piParam m_params;
    QPixmap* m_thumb_p;
    QString m_name;
    QString m_displayName;
    QString m_author;
    QString m_authorId;
    QString m_webUrl;
    QString m_description;
    int32_t m_seqNum;
    bool m_modifiable;
    QString m_creationDate;
    QString m_goodFor;
    int32_t m_myRating;
    int32_t m_sharedRating;
    QString m_category;
    int32_t m_index;
    QString m_filePath;
    QString m_collection;
    QString m_colorHist;
    QVector<QColor> m_colors;
    MyMainWindow* m_mainWindow_p;
    // The rating the browser's captions show; kept equal to m_myRating by
    // readAttributes.
    int m_rating;

    void setParams(const piParam* params);
    // The author (white space simplified) and the description (as typed)
    // entered in the save dialog.
    void setDataFromDlg(KvSavePresetDialog* dialog);

    // The preset element's 14 attributes, in file order.
    void writeAttributes(QXmlStreamWriter* writer) const;
    // One "TFx" element per effect of the window's stack.
    void writeParameters(QXmlStreamWriter* writer) const;
    // The "TFx" element of effect tfx at stack position tfxId.
    void writeTfxParameters(QXmlStreamWriter* writer, TFx* tfx, int tfxId) const;
    // The same through another window (the record's own is not consulted).
    void writeTfxParameters(QXmlStreamWriter& writer, TFx* tfx, int tfxId, MyMainWindow* window) const;

    void readAttributes(const QXmlStreamAttributes& attributes);
    // The "Parameters" attributes of effect tfxId into m_params, m_colorHist
    // and m_colors. Rows beyond the record, slots and flags beyond its room
    // and non-finite numbers are not taken.
    void readParameters(const QXmlStreamAttributes& attributes, int tfxId);

    // Text that XML 1.0 can carry: characters it cannot are dropped.
    static QString xmlText(const QString& text);
    // Value x 1000 in "g" notation with 6 significant digits.
    static QString scaledText(double value);
    // Decimal number of C notation; absent, not a number or not finite: 0.
    static double readNumber(const QStringRef& text);
    // Appends the colours of a palette text ("r,g,b  r,g,b ...").
    static void readPalette(const QString& text, QVector<QColor>& colors);
};
