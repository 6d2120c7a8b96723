// Writes the engine's working-space profile, ProPhoto RGB: D50 white, ROMM
// primaries, gamma 1.8 on all three channels. Run by the build; the profile
// is embedded in the engine as a resource.
//   makeprophoto <output file>
#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool setText(cmsHPROFILE p, cmsTagSignature sig, const char* text)
{
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    const bool ok = mlu && cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(p, sig, mlu);
    cmsMLUfree(mlu);
    return ok;
}

cmsHPROFILE makeProfile()
{
    const cmsCIExyY white = *cmsD50_xyY();
    const cmsCIExyYTRIPLE romm = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    if (!gamma)
        return nullptr;
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &romm, curves);
    cmsFreeToneCurve(gamma);
    if (!p)
        return nullptr;
    cmsSetProfileVersion(p, 2.1);
    if (!setText(p, cmsSigProfileDescriptionTag, "ProPhoto RGB") ||
        !setText(p, cmsSigCopyrightTag, "No copyright, use freely")) {
        cmsCloseProfile(p);
        return nullptr;
    }
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeprophoto <output file>\n");
        return 2;
    }
    cmsHPROFILE p = makeProfile();
    cmsUInt32Number size = 0;
    std::vector<unsigned char> bytes;
    bool ok = p && cmsSaveProfileToMem(p, nullptr, &size) && size > 128;
    if (ok) {
        bytes.resize(size);
        ok = cmsSaveProfileToMem(p, bytes.data(), &size);
    }
    if (p)
        cmsCloseProfile(p);
    if (!ok) {
        std::fprintf(stderr, "makeprophoto: Little CMS could not build the profile\n");
        return 1;
    }
    // A fixed creation date (2010-01-01, big-endian words) keeps the output
    // the same from build to build.
    const unsigned char date[12] = {0x07, 0xDA, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    std::memcpy(bytes.data() + 24, date, sizeof(date));
    FILE* f = std::fopen(argv[1], "wb");
    ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f)
        ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "makeprophoto: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
