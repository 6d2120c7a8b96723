#pragma once
// An effect: turns an input image set and a mix image set into its output
// set under the control of its parameter tree (its QObject children).
#include "engine/TIm.h"

#include <QObject>
#include <QSet>
#include <QString>

class TFxCommonData;
class TParam;

class TFx : public QObject {
    Q_OBJECT
public:
    enum InportId { INIMAGE = 0, MIXIMAGE = 1 };

    TFx(const QString& name, QObject* parent);
    ~TFx() override;

    virtual void paramsReset();
    virtual bool bParamsDefault() const;
    // The component images of an input that output component image cid needs.
    virtual const QSet<TIm::CImId>& depends(const TIm::CImId& cid, TFx::InportId inport) const = 0;
    virtual void setOutImageDepends() = 0;

public slots:
    virtual void setInImage(const TIm* inIm_p);
    virtual void setMixImage(const TIm* mixIm_p);
    virtual bool procOutput(const QSet<TIm::CImId>& cids) = 0;
    virtual void cancelProc() = 0;

public:
    virtual const TIm* outImagePtr() const { return &m_outIm; }
    virtual TIm* outImagePtr() { return &m_outIm; }
    virtual void setCommonData(TFxCommonData* cd);

    const TIm* inImagePtr() const { return m_inIm_p; }
    const TIm* mixImagePtr() const { return m_mixIm_p; }

    int numParams() const;
    TParam* paramPtr(int i);
    const TParam* paramPtr(int i) const;
    TParam* paramPtr(const QString& key) const;

    static TFxCommonData* m_commonData_p;

signals:
    void progress(int oneThousandth);
    void outputChanged(int cid);

protected:
    const TIm* m_inIm_p;
    const TIm* m_mixIm_p;
    TIm m_outIm;
    bool m_bBusy;
};

Q_DECLARE_METATYPE(TFx::InportId)
