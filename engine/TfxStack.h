#pragma once
// The effect chain: an effect holding an ordered list of effects, each
// reading the output of the one before. A run is demand-driven: requested
// component images are walked back through the chain, then each effect
// recomputes only what is requested and out of date.
#include "engine/TFx.h"

#include <QList>

class TPluginFactory;

class TfxStack : public TFx {
    Q_OBJECT
public:
    TfxStack(const QString& name, QObject* parent);
    ~TfxStack() override;

    // Makes an effect of that type through the plug-in factory and links it
    // in at index (bounded to the chain). Null when no plug-in makes it.
    TFx* addTFx(const QString& type, const QString& accKey, int index);
    // Links an effect that is already made (the chain becomes its parent):
    // the second half of addTFx, also for effects built in code.
    TFx* insertTFx(TFx* tfx, int index);

    void setCurrentTfx(int i);
    int currentTfx() const { return m_curIdx; }
    int numTfxs() const { return m_tfxs.size(); }
    // True while a run is under way: requests that arrive meanwhile (from
    // the event loop pumped by a progress handler) are refused.
    bool isBusy() const { return m_bBusy; }
    TFx* tfxPtr(int i);
    const TFx* tfxPtr(int i) const;
    // -1 the chain's input set, -2 its mix set, else the producing effect's
    // position; -3 when no one produces it.
    int connectedToTFx(const TIm* im) const;
    bool moveTFx(int from, int to);
    bool deleteTFx(int i);

    void paramsReset() override;
    bool bParamsDefault() const override;
    const QSet<TIm::CImId>& depends(const TIm::CImId& cid, TFx::InportId inport) const override;
    void setOutImageDepends() override {}
    void setCommonData(TFxCommonData* cd) override;

    static TPluginFactory* m_pluginFactory_p;
    static int m_refcount;

public slots:
    void setInImage(const TIm* inIm_p) override;
    void setMixImage(const TIm* mixIm_p) override;
    bool procOutput(const QSet<TIm::CImId>& updates) override;
    bool procCurrentTFx(const QSet<TIm::CImId>& updates);
    void cancelProc() override;

protected slots:
    void emitProg(int percent) { emit progress(percent); }

signals:
    void currentTfxChanged(int curIdx);

private:
    // False when the run was cancelled, failed or had nothing valid to do.
    bool procOutIm(const QSet<TIm::CImId>& updates, int last);
    void requireInputs(int j, QVector<QSet<TIm::CImId>>& need) const;
    void relink(TFx* tfx, int p);

    QList<TFx*> m_tfxs;
    int m_curIdx;
    QSet<TIm::CImId> m_depends;
    bool m_bCancel;
};
