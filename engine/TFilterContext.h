#pragma once
// The parent of top-level filters: owns a plug-in factory of its own, by
// which filters make their children.
#include <QObject>

class TFilter;
class TPluginFactory;

class TFilterContext : public QObject {
    Q_OBJECT
public:
    explicit TFilterContext(QObject* parent);
    ~TFilterContext() override;

    // Reports no progress and reads no cancel flag: always false.
    bool progressAndCheckCancel(TFilter* filter);
    TPluginFactory* pluginFactory() const { return m_pluginFactory_p; }

private:
    TPluginFactory* m_pluginFactory_p;
};
