/*
 * Gives the filters beneath it one factory to make their children with, and answers a progress
 * report with just a trace.
 */
#include "engine/TFilterContext.h"

#include "engine/TFilter.h"
#include "engine/TPluginFactory.h"
#include "engine/trace.h"

TFilterContext::TFilterContext(QObject* parent)
    : QObject(parent)
    , m_pluginFactory_p(new TPluginFactory(this))
{
}

TFilterContext::~TFilterContext() = default;

bool TFilterContext::progressAndCheckCancel(TFilter* filter)
{
    FX_TRACE("enter").quote() << (filter ? filter->objectName() : QString());
    return false;
}
