#pragma once
// An input port: notices changes of its image by its change record and hands
// every image it takes on to the ports that follow it.
#include "engine/TPort.h"

#include <QList>
#include <QPointer>

class TOutport;

class TInport : public TPort {
    Q_OBJECT
public:
    TInport(TFilter* filter, const QString& key, TImage::IMTYPE type, bool bOptional, const TImage* image);
    ~TInport() override;

    bool setImage(const TImage* image) override;
    bool changed() const;
    void setChanged();
    bool bOptional() const { return m_bOptional; }

    // Whether handing images on from this port would ever reach port.
    bool reaches(const TPort* port) const;
    // Registers a follower unless that would close a cycle.
    bool addFollower(TPort* port);

public slots:
    bool connectTo(const TOutport* outport_p);
    bool connectTo(TInport* inport_p);

private:
    bool m_bOptional;
    int m_seen[5];
    // A fresh port has never been marked: its first image always counts as
    // changed, whatever stamp that image drew.
    bool m_bMarked = false;
    QList<QPointer<TPort>> m_followers;
};
