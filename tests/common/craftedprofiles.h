#pragma once
// Hand-made PNG and JPEG files for the readers' profile tests: a small 8-bit
// picture carrying whatever iCCP chunks or ICC APP2 parts a test needs,
// however wrong, and the profiles to put in them (made with Little CMS).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <zlib.h>

namespace craftedprofiles {

using Bytes = std::vector<uint8_t>;

inline Bytes saved(cmsHPROFILE h)
{
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(h, nullptr, &n);
    Bytes icc(n);
    cmsSaveProfileToMem(h, icc.data(), &n);
    cmsCloseProfile(h);
    return icc;
}

// Made once: lcms stamps the current time into the header, so two calls a
// second apart would give profiles that differ.
inline Bytes srgbProfile()
{
    static const Bytes icc = saved(cmsCreate_sRGBProfile());
    return icc;
}

inline Bytes greyProfile()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    Bytes icc = saved(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    return icc;
}

inline Bytes labProfile()
{
    return saved(cmsCreateLab4Profile(nullptr));
}

// Bytes that are no profile at all (fixed seed).
inline Bytes randomBytes(size_t n)
{
    std::mt19937 gen(4711);
    Bytes b(n);
    for (uint8_t& v : b)
        v = uint8_t(gen());
    return b;
}

// The profile with its header's size field set to `declared`.
inline Bytes declaring(Bytes icc, uint32_t declared)
{
    for (int i = 0; i < 4; ++i)
        icc[size_t(i)] = uint8_t(declared >> (24 - 8 * i));
    return icc;
}

inline Bytes deflated(const Bytes& in)
{
    uLongf n = compressBound(uLong(in.size()));
    Bytes out(n);
    compress2(out.data(), &n, in.data(), uLong(in.size()), 9);
    out.resize(n);
    return out;
}

// iCCP data: keyword, NUL, compression method, the zlib stream of the
// profile (its first `keep` bytes only when keep is not negative).
inline Bytes iccpData(const std::string& keyword, const Bytes& profile, int method = 0, long keep = -1)
{
    Bytes d(keyword.begin(), keyword.end());
    d.push_back(0);
    d.push_back(uint8_t(method));
    Bytes z = deflated(profile);
    if (keep >= 0 && size_t(keep) < z.size())
        z.resize(size_t(keep));
    d.insert(d.end(), z.begin(), z.end());
    return d;
}

struct Chunk {
    std::string type;
    Bytes data;
    bool badCrc = false;
    int lengthDelta = 0;  // added to the length field, the data as it is
};

inline void put32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (24 - 8 * i)));
}

inline void putChunk(Bytes& out, const Chunk& c)
{
    put32(out, uint32_t(int64_t(c.data.size()) + c.lengthDelta));
    Bytes body(c.type.begin(), c.type.end());
    body.insert(body.end(), c.data.begin(), c.data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))) ^ (c.badCrc ? 1u : 0u));
}

// The sample a crafted picture holds at x, y in channel c.
inline uint8_t sampleAt(int x, int y, int c)
{
    return uint8_t(x * 40 + y * 7 + c * 3);
}

// A w x h 8-bit grey or RGB PNG with `extra` chunks between IHDR and IDAT.
inline void writePng(const std::string& path, bool grey, const std::vector<Chunk>& extra, int w = 6, int h = 4)
{
    const int channels = grey ? 1 : 3;
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    put32(ihdr, uint32_t(w));
    put32(ihdr, uint32_t(h));
    ihdr.insert(ihdr.end(), {8, uint8_t(grey ? 0 : 2), 0, 0, 0});
    putChunk(out, {"IHDR", ihdr});
    for (const Chunk& c : extra)
        putChunk(out, c);
    Bytes raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                raw.push_back(sampleAt(x, y, c));
    }
    putChunk(out, {"IDAT", deflated(raw)});
    putChunk(out, {"IEND", {}});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

// One ICC APP2 part: "ICC_PROFILE", NUL, its number, the number of parts, bytes.
struct Part {
    int number, count;
    Bytes bytes;
};

// The profile cut into `count` parts numbered from 1.
inline std::vector<Part> parts(const Bytes& icc, int count)
{
    std::vector<Part> out;
    const size_t step = (icc.size() + size_t(count) - 1) / size_t(count);
    for (int i = 0; i < count; ++i) {
        const size_t from = std::min(icc.size(), size_t(i) * step), to = std::min(icc.size(), from + step);
        out.push_back({i + 1, count, Bytes(icc.begin() + long(from), icc.begin() + long(to))});
    }
    return out;
}

// A JPEG's bytes with the parts as APP2 markers right after its SOI.
inline std::string withIccParts(const std::string& jpeg, const std::vector<Part>& ps)
{
    std::string markers;
    for (const Part& p : ps) {
        const size_t length = 2 + 14 + p.bytes.size();
        markers += std::string("\xff\xe2", 2);
        markers += char(length >> 8);
        markers += char(length & 0xff);
        markers += std::string("ICC_PROFILE\0", 12);
        markers += char(p.number);
        markers += char(p.count);
        markers += std::string(p.bytes.begin(), p.bytes.end());
    }
    return jpeg.substr(0, 2) + markers + jpeg.substr(2);
}

inline Chunk iccp(const std::string& keyword, const Bytes& profile, int method = 0, long keep = -1)
{
    return {"iCCP", iccpData(keyword, profile, method, keep)};
}

// Text chunks: tEXt (keyword, NUL, text), zTXt (keyword, NUL, method 0, the
// zlib stream) and iTXt (keyword, NUL, compressed flag, method 0, language,
// NUL, translated keyword, NUL, the text, here always compressed).
inline Chunk textChunk(const std::string& type, const std::string& keyword, const std::string& text,
                       const std::string& lang = "", const std::string& langKey = "")
{
    Bytes d(keyword.begin(), keyword.end());
    d.push_back(0);
    const Bytes raw(text.begin(), text.end());
    if (type == "tEXt") {
        d.insert(d.end(), raw.begin(), raw.end());
        return {type, d};
    }
    if (type == "iTXt") {
        d.insert(d.end(), {1, 0});
        d.insert(d.end(), lang.begin(), lang.end());
        d.push_back(0);
        d.insert(d.end(), langKey.begin(), langKey.end());
        d.push_back(0);
    } else {
        d.push_back(0);
    }
    const Bytes z = deflated(raw);
    d.insert(d.end(), z.begin(), z.end());
    return {type, d};
}

// The crafted iCCP cases, each in a grey or RGB picture. Refused: the words
// of the message. Read whole: the words of each warning line of a load and a
// save in place, how many there are, and whether the saved file keeps the
// profile (the sRGB one of srgbProfile() in every such case).
struct PngCase {
    const char* what;
    bool grey;
    std::vector<Chunk> chunks;
    std::vector<std::string> words;
    bool refused;
    int warnings = 0;
    bool kept = false;
};

inline std::vector<PngCase> pngCases()
{
    const Bytes srgb = srgbProfile(), grey = greyProfile(), lab = labProfile();
    Chunk badCrc = iccp("ICC Profile", srgb), lying = iccp("ICC Profile", srgb);
    badCrc.badCrc = true;
    lying.lengthDelta = 40;
    const std::string damaged = "the colour profile \"ICC Profile\" ";
    const std::string dropped = "the PNG file is saved without its colour profile ";
    std::vector<Chunk> thousandMore = {iccp("ICC Profile", srgb)};
    thousandMore.resize(1001, Chunk{"iCCP", {}});
    return {
        {"whole profile", false, {iccp("ICC Profile", srgb)}, {}, false, 0, true},
        {"empty keyword", false, {iccp("", srgb)}, {}, false, 0, true},
        {"grey profile on RGB", false, {iccp("ICC Profile", grey)},
         {dropped + "\"gray built-in\" (" + std::to_string(grey.size()) + " bytes), which libpng refuses",
          "Gray color space not permitted on RGB PNG"},
         false, 1},
        {"RGB profile on grey", true, {iccp("ICC Profile", srgb)}, {dropped + "\"sRGB built-in\""}, false, 1},
        {"Lab profile", false, {iccp("ICC Profile", lab)}, {dropped + "\"Lab identity built-in\""}, false, 1},
        {"two iCCP chunks", false, {iccp("ICC Profile", srgb), iccp("Second", grey)},
         {"another colour profile \"Second\"", "is left out; the first one is used"}, false, 1, true},
        {"1000 further empty iCCP chunks", false, thousandMore,
         {"1000 other colour profiles (\"\", \"\", \"\" and 997 more; iCCP chunks of 0 bytes in all) are left out; "
          "the first one is used"},
         false, 1, true},
        {"control bytes in a further keyword", false,
         {iccp("ICC Profile", srgb), iccp("Second\n\x1b[2J", grey), iccp("Third\r", grey)},
         {"2 other colour profiles (\"Second\\x0A\\x1B[2J\" and \"Third\\x0D\"; iCCP chunks of "}, false, 1, true},
        {"cut zlib stream", false, {iccp("ICC Profile", srgb, 0, 300)}, {damaged, "its compressed data is cut short"},
         true},
        {"short profile", false, {iccp("ICC Profile", Bytes(srgb.begin(), srgb.begin() + 100))},
         {damaged, "the profile says it has " + std::to_string(srgb.size()) + " bytes but holds 100"}, true},
        {"lying chunk length", false, {lying}, {damaged, "its checksum does not match"}, true},
        {"bad checksum", false, {badCrc}, {damaged, "its checksum does not match"}, true},
        {"compression method 5", false, {iccp("ICC Profile", srgb, 5)},
         {damaged, "it names compression method 5, which is unknown"}, true},
        {"random bytes", false, {iccp("ICC Profile", randomBytes(560))}, {damaged, "bytes but holds 560"}, true},
        {"20 MiB", false, {iccp("ICC Profile", declaring(Bytes(20 << 20, 0), 20 << 20))},
         {"colour profile larger than 16 MiB"}, true},
        {"2 GiB claimed", false, {iccp("ICC Profile", declaring(srgb, 0x80000000u))},
         {damaged, "the profile says it has 2147483648 bytes but holds " + std::to_string(srgb.size())}, true},
    };
}

// The crafted sets of ICC APP2 parts of srgbProfile(): null words, the set
// is whole; else the words after "the colour profile in the JPEG file is
// damaged: ".
struct JpegCase {
    const char* what;
    std::vector<Part> parts;
    const char* words;
};

inline std::vector<JpegCase> jpegCases()
{
    const Bytes srgb = srgbProfile();
    const std::vector<Part> three = parts(srgb, 3), two = parts(srgb, 2);
    return {
        {"parts in reverse", {three[2], three[1], three[0]}, nullptr},
        {"count mismatch", {two[0], {2, 3, three[1].bytes}}, "the parts disagree on their number (2 and 3)"},
        {"a missing part", {three[0], three[2]}, "part 2 of 3 is missing"},
        {"duplicate part", {two[0], two[0], two[1]}, "part 1 comes twice"},
        {"part number 0", {{0, 2, two[0].bytes}, two[1]}, "part 0 of 2 is out of range"},
        {"count 0", {{1, 0, srgb}}, "a part gives the number of parts as 0"},
        {"part above count", {two[0], two[1], {3, 2, {1, 2, 3}}}, "part 3 of 2 is out of range"},
        {"profile declaring more than it holds", {{1, 1, declaring(Bytes(srgb.begin(), srgb.begin() + 588), 1000000)}},
         "the profile says it has 1000000 bytes but holds 588"},
        {"parts holding no profile", {{1, 2, {}}, {2, 2, {0, 0}}}, "it holds no profile"},
    };
}

// An 8 x 6 RGB JPEG of quality 95 without a profile, as bytes.
inline std::string plainJpeg()
{
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = 8;
    c.image_height = 6;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    unsigned char row[8 * 3];
    while (c.next_scanline < c.image_height) {
        for (int i = 0; i < 8 * 3; ++i)
            row[i] = sampleAt(i / 3, int(c.next_scanline), i % 3);
        JSAMPROW r = row;
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string bytes(reinterpret_cast<char*>(mem), size);
    free(mem);
    return bytes;
}

// The colour chunks of a PNG as libpng reads them.
struct PngColour {
    bool iccp = false, srgb = false;
    int intent = -1;
    Bytes icc;
};

inline PngColour pngColour(const std::string& path)
{
    PngColour c;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp)
        return c;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_read_info(png, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep icc = nullptr;
    png_uint_32 len = 0;
    if (png_get_iCCP(png, info, &name, &compression, &icc, &len)) {
        c.iccp = true;
        c.icc.assign(icc, icc + len);
    }
    c.srgb = png_get_sRGB(png, info, &c.intent) != 0;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(fp);
    return c;
}

} // namespace craftedprofiles
