#pragma once
// A node of the filter graph: a QObject whose input ports, output ports and
// child filters are its children, each found by its key (object name).
// proc() answers the empty text for success, an error text otherwise, and a
// text starting with "UC" when the user cancelled. Slots are what scripts
// can call; none of them may throw.
#include "engine/TScriptGuard.h"
#include "pixora/image/TImage.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

class TFilterContext;
class TInport;
class TOutport;

class TFilter : public TScriptGuard {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString description READ description WRITE setDescription)
public:
    // Throws "TFilter::TFilter - !m_context_p" for a null context.
    TFilter(const QString& key, QObject* context);
    ~TFilter() override;

    void init();
    // The nearest filter context above this filter, or null.
    TFilterContext* context() const;

    TFilter* filterPtr(const QString& key);
    TInport* inportPtr(const QString& key) const;
    TInport* inportPtr(const QString& key);
    TOutport* outportPtr(const QString& key) const;
    TOutport* outportPtr(const QString& key);
    QObject* paramPtr(const QString& key);
    const TImage* inImagePtr(const QString& key) const;
    const TImage* outImagePtr(const QString& key) const;
    TImage* outImagePtr(const QString& key);
    bool bCompatible(const QString& key, const TImage* image) const;
    bool setInImage(const QString& key, const TImage* image);
    void freeOutImages();

    static constexpr int kPreviews = 16;

public slots:
    bool setProcROI(int dec, const QRect& roi);
    void enableUpdateView(int previewId, bool bOn);
    void cancelProc();
    QString name() const { return m_name; }
    void setName(const QString& n) { m_name = n; }
    QString description() const { return m_description; }
    void setDescription(const QString& d) { m_description = d; }
    bool createFilter(const QString& accKey, const QString& filterTpe);
    QStringList filters() const;
    void setProccessed();
    bool createGUI(const QString& accKey);
    QStringList guis() const;
    virtual QString proc() = 0;
    bool kickProgress();
    bool procOK(const QString& rc) const;
    bool procUserCancel(const QString& rc) const;
    bool createInport(const QString& accKey, const QString& type, bool bOptional);
    bool createInport(const QString& accKey, const QString& type);
    QStringList inports() const;
    bool bInsChanged() const;
    bool createOutport(const QString& accKey, const QString& type);
    QStringList outports() const;
    bool createParam(const QString& paramType, const QString& accKey, const QString& name, const QString& desc);
    QStringList params() const;
    bool bParamsChanged() const;

signals:
    void progress(float percentDone);
    void updateView(int previewId, const QImage& outImage, int dec, const QRect& roi);

protected:
    QObject* child(const QString& key) const;
    QStringList childKeys() const;

    QString m_name;
    QString m_description;
    bool m_updateView[kPreviews];
    bool m_updateViewPrev[kPreviews];
    int m_dec;
    QRect m_roi;
    bool m_bCancel;
    QObject* m_context_p;
};
