/*
 * Turns a type name into a new filter owned by the given parent, or null for an unknown name. The
 * strings compared in create() must match those filters() lists.
 */
#include "FakeGraphPlugin.h"

#include "engine/TFilterLUT.h"
#include "engine/TFilterSink.h"
#include "engine/TFilterSrc.h"

namespace {

class InvertLUT : public TFilterLUT {
public:
    InvertLUT(const QString& key, QObject* parent) : TFilterLUT(key, parent) {}
    void setupParams() override
    {
        setupYLUT();
        setupCLUT(2);
    }
    void mapYC(unsigned short& y, unsigned char& c0, unsigned char& c1) override
    {
        // Subtracting from the top value maps 0 to 65535 and 1000 to 64535, so inverting twice
        // restores the input.
        y = static_cast<unsigned short>(65535 - y);
        c0 = static_cast<unsigned char>(255 - c0);
        c1 = static_cast<unsigned char>(255 - c1);
    }
};

} // namespace

QStringList FakeGraphPlugin::filters()
{
    return {"TFilterSrc", "TFilterSink", "InvertLUT"};
}

TFilter* FakeGraphPlugin::create(const QString& type, const QString& accKey, QObject* parent)
{
    if (type == "TFilterSrc")
        return new TFilterSrc(accKey, parent);
    if (type == "TFilterSink")
        return new TFilterSink(accKey, parent);
    if (type == "InvertLUT")
        return new InvertLUT(accKey, parent);
    return nullptr;
}
