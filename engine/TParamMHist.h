#pragma once
// Holds a colour histogram (given as its text form). Counts as changed on
// every run: an effect reading it recomputes each time.
#include "engine/TParam.h"

#include <string>

class MHist;

class TParamMHist : public TParam {
    Q_OBJECT
public:
    TParamMHist(QObject* parent, const QString& key, const QString& name, const QString& desc, const QString& type);
    ~TParamMHist() override;

    int numPresets() const override { return 1; }
    void applyPreset(int) override {}
    bool bDefault() const override { return false; }
    void reset() override {}
    virtual bool dirty(int cid) const;
    virtual void clean(int cid);

    MHist* hist() const { return m_hist_p; }

public slots:
    bool setValue(std::string buf);

private:
    MHist* m_hist_p;
};
