/*
 * Exercises kvImageLoad and kvImageSave on real files inside a temporary folder that the fixture
 * makes and removes around each of its tests. The usual path is to write a picture with a known
 * pixel formula, load it into an ImageIORecord, save that record, and then inspect the file again
 * by a second load or by an independent reader. Failures arrive as thrown C strings; the fixture's
 * load and save turn them into std::string, with an empty string for success, so the exact wording
 * is part of what is tested. The expected pixels come from the same lambda that wrote the file,
 * passed through scaled() for 16-bit pictures. Some tests change state of the whole process, such
 * as the captured stderr or the file-size limit, and have to put it back before they go on.
 */
#include "app/kvimageio/ImageIORecord.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <fstream>
#include <lcms2.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "common/craftedprofiles.h"
#include "common/craftedtiff.h"
#include "common/specialfiles.h"
#include "imagefixtures.h"

// Both functions have C linkage yet report failure by throwing a const char*, so a caller needs a
// catch of exactly that type; catching std::exception would miss it.
extern "C" int kvImageLoad(const char* path, ImageIORecord* rec, char** argv, int flags);
extern "C" int kvImageSave(const char* path, ImageIORecord* rec, int flags);

namespace {

class ImageIOTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the six X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/kvimageio_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override
    {
        // The single quotes are enough because the path is the fixed template plus the letters and
        // digits mkdtemp chose. A test that mounts something below this folder must have it gone
        // by now, or rm would fail.
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path(const char* name) const { return dir + "/" + name; }

    // The record of a load, or the text it threw.
    std::string load(const std::string& p, ImageIORecord& rec)
    {
        // Zeroing first gives null pointers and zero sizes to whatever a failed load does not fill
        // in. It also forgets the buffers of an earlier load, so a test that reuses a record must
        // not expect the old pixels afterwards.
        std::memset(&rec, 0, sizeof rec);
        try {
            // A non-zero return without a throw becomes a text as well, so a comparison with ""
            // catches both kinds of failure.
            return kvImageLoad(p.c_str(), &rec, nullptr, 0) == 0 ? "" : "non-zero";
        } catch (const char* e) {
            return e;
        }
    }
    std::string save(const std::string& p, ImageIORecord& rec)
    {
        try {
            // Only a thrown text counts as a failure here; the returned int is not looked at,
            // unlike in load.
            kvImageSave(p.c_str(), &rec, 0);
            return "";
        } catch (const char* e) {
            return e;
        }
    }
    std::string noiseRecord(const std::string& p, ImageIORecord& rec);
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        DIR* d = opendir(dir.c_str());
        // Hidden names longer than two characters are listed too, so a leftover temporary file
        // that starts with a dot still shows up. The order is whatever readdir gives, which is why
        // the tests compare this list only where a single name is expected.
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' || std::strlen(e->d_name) > 2)
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    names.push_back(e->d_name);
        closedir(d);
        return names;
    }
    std::string dir;
};

// Pixels are three interleaved samples, in gray pictures too, so c runs from 0 to 2.
uint16_t sample16(const ImageIORecord& r, int x, int y, int c)
{
    // rowBytes counts bytes, so the row is found on a byte pointer and only then read as 16-bit
    // samples. The 64-bit product keeps y * rowBytes from overflowing an int in large pictures.
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<const unsigned char*>(r.data16) + int64_t(y) * r.rowBytes)[x * 3 + c];
}

uint8_t sample8(const ImageIORecord& r, int x, int y, int c)
{
    return r.data8[int64_t(y) * r.rowBytes + x * 3 + c];
}

// A file that cannot be opened gives an empty string and no error, so two missing files would
// compare equal.
std::string fileBytes(const std::string& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Bytes that are no profile but for the size field every reader checks.
std::vector<unsigned char> fakeProfile(size_t n)
{
    std::vector<unsigned char> icc(n);
    // The first four bytes hold n with the highest byte first: 560 is 0x230, giving 0, 0, 2, 48.
    // The rest is a fixed pattern, for example 4 * 31 + 7 = 131 at index 4, so a comparison
    // notices shifted or lost bytes.
    for (size_t i = 0; i < n; ++i)
        icc[i] = i < 4 ? static_cast<unsigned char>(n >> (24 - 8 * i)) : static_cast<unsigned char>(i * 31 + 7);
    return icc;
}

// The level a 16-bit file sample has in the record, whose range is 0 to 32767. 65535 becomes
// 32767, 32768 becomes 16383.75 and rounds to 16384, and 1 becomes 0.49999 and rounds to 0.
uint16_t scaled(uint16_t v)
{
    return static_cast<uint16_t>(std::lround(v * 32767.0 / 65535.0));
}

} // namespace

// A record of noise (which no codec shrinks much) loaded from a file of the
// format; the save writes that format back.
std::string ImageIOTest::noiseRecord(const std::string& p, ImageIORecord& rec)
{
    // The length check comes first because size() - 4 would wrap round for a shorter name. The
    // comparison is case-sensitive, and a name with neither ending gets a JPEG.
    if (p.size() > 4 && p.compare(p.size() - 4, 4, ".tif") == 0) {
        TiffLayout s;
        s.width = 64;
        s.height = 64;
        s.compression = COMPRESSION_NONE;
        writeTiff(p, s, [](int x, int y, int c) { return uint16_t((x + y + c) & 255); });
    } else if (p.size() > 4 && p.compare(p.size() - 4, 4, ".png") == 0) {
        writePng(p, 64, 64, 8, PNG_COLOR_TYPE_RGB, [](int x, int y, int c) { return uint16_t((x + y + c) & 255); });
    } else {
        writeJpeg(p, 64, 64, 3, [](int x, int y, int c) { return uint16_t((x + y + c) & 255); }, {}, {});
    }
    // The file on disk keeps the smooth gradient; only the record in memory is filled with noise.
    // A later save therefore has to write different content, which tells a replaced file from an
    // untouched one.
    const std::string err = load(p, rec);
    // The fixed seed gives the same noise in each run. Unsigned arithmetic wraps by definition,
    // and bits 16 to 23 are taken because the low bits of such a generator repeat after short
    // periods. Writing through data8 requires that the load gave an 8-bit picture, and the loop
    // does not start at all if the load failed.
    uint32_t v = 12345;
    for (size_t i = 0; err.empty() && i < size_t(rec.rowBytes) * rec.height; ++i) {
        v = v * 1103515245u + 12345u;
        rec.data8[i] = uint8_t(v >> 16);
    }
    return err;
}

TEST(ImageIORecord, LayoutIsFixed)
{
    // The size and these two offsets are pinned because code on the other side of the C interface
    // relies on the same layout. Inserting, reordering or resizing a field would move them and
    // fail here.
    EXPECT_EQ(sizeof(ImageIORecord), 56u);
    EXPECT_EQ(offsetof(ImageIORecord, iccSize), 40u);
    EXPECT_EQ(offsetof(ImageIORecord, bitsPerChannel), 48u);
}

// Every 16-bit value through load and save: within one level, the ends exact.
TEST_F(ImageIOTest, SixteenBitScaleRoundTripsEveryValue)
{
    const std::string p = path("all.png");
    // The picture has 65536 pixels and holds each value once: v sits at x = v % 256, y = v / 256,
    // so 40000 is at x = 64, y = 156.
    writePng(p, 256, 256, 16, PNG_COLOR_TYPE_GRAY, [](int x, int y, int) { return uint16_t(y * 256 + x); });
    ImageIORecord rec;
    ASSERT_EQ(load(p, rec), "");
    ASSERT_EQ(rec.bitsPerChannel, 16);
    EXPECT_EQ(rec.data8, nullptr);
    // The two ends, the smallest steps and both sides of the middle. Channel 1 is read because the
    // one gray channel must have been copied into the other two.
    for (int v : {0, 1, 2, 32767, 32768, 40000, 65534, 65535})
        EXPECT_EQ(sample16(rec, v % 256, v / 256, 1), scaled(uint16_t(v))) << v;
    EXPECT_EQ(sample16(rec, 255, 255, 0), 32767);
    ASSERT_EQ(save(p, rec), "");

    // Read back with libpng: still 16-bit gray, every value within 1.
    FILE* fp = std::fopen(p.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_read_info(png, info);
    EXPECT_EQ(png_get_bit_depth(png, info), 16);
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_GRAY);
    // PNG stores 16-bit samples with the high byte first; the swap lets the row be read as
    // uint16_t on a little-endian machine. It has to be set before the first row is read.
    png_set_swap(png);
    std::vector<uint16_t> row(256);
    int worst = 0;
    for (int y = 0; y < 256; ++y) {
        png_read_row(png, reinterpret_cast<png_bytep>(row.data()), nullptr);
        for (int x = 0; x < 256; ++x)
            worst = std::max(worst, std::abs(int(row[x]) - (y * 256 + x)));
        if (y == 255) {
            EXPECT_EQ(row[255], 65535);
        }
        if (y == 0) {
            EXPECT_EQ(row[0], 0);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(fp);
    // The record has half as many levels as the file has values, so neighbours merge: 2 and 3 both
    // load as level 1, and a save can return only one of them. An error of 1 is therefore
    // unavoidable, and more than that would mean wrong scaling.
    EXPECT_LE(worst, 1);
}

TEST_F(ImageIOTest, SixteenBitTiffWithProfileSavedInPlace)
{
    const std::string p = path("grad.tif");
    TiffLayout layout;
    layout.width = 40;
    layout.height = 30;
    layout.bits = 16;
    layout.icc = fakeProfile(560);
    // The sum may pass 65535 and wraps in the cast: at (39, 29, 2) it is 62439 + 2813 + 40022 =
    // 105274, stored as 39738. The expected value goes through the same cast, so both sides agree.
    auto grad = [](int x, int y, int c) { return uint16_t(x * 1601 + y * 97 + c * 20011); };
    writeTiff(p, layout, grad);
    ImageIORecord rec;
    ASSERT_EQ(load(p, rec), "");
    EXPECT_EQ(rec.bitsPerChannel, 16);
    EXPECT_EQ(rec.width, 40);
    EXPECT_EQ(rec.height, 30);
    // Three samples of two bytes each, with no padding at the end of a row.
    EXPECT_EQ(rec.rowBytes, 40 * 6);
    ASSERT_EQ(rec.iccSize, 560);
    EXPECT_EQ(std::memcmp(rec.icc, layout.icc.data(), 560), 0);
    EXPECT_EQ(sample16(rec, 39, 29, 2), scaled(grad(39, 29, 2)));
    ASSERT_EQ(save(p, rec), "");

    const TiffFields f = readTiffFields(p);
    EXPECT_EQ(f.bits, 16);
    EXPECT_EQ(f.spp, 3);
    EXPECT_EQ(f.compression, COMPRESSION_LZW);
    EXPECT_EQ(f.icc, layout.icc);
    ImageIORecord again;
    ASSERT_EQ(load(p, again), "");
    // The levels must match exactly here, although the file's own values may move by 1. A level
    // that drifted would make a picture worse with each further save.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(sample16(again, x, y, c), sample16(rec, x, y, c)) << x << "," << y;
    EXPECT_EQ(entries(), std::vector<std::string>{"grad.tif"});  // no temporary left
}

// The TIFF layouts: each loads to the same picture and is written back in
// its own layout.
TEST_F(ImageIOTest, TiffLayouts)
{
    // Colour type, planes, tiles and compression are mixed so that contiguous and separate planes
    // each occur with strips and with tiles, and gray occurs with and without alpha.
    struct Case {
        const char* name;
        int bits, spp;
        bool planar, tiled;
        uint16_t photometric, compression;
    } cases[] = {
        {"rgb8 strips", 8, 3, false, false, PHOTOMETRIC_RGB, COMPRESSION_NONE},
        {"rgb16 planar", 16, 3, true, false, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE},
        {"rgb8 tiles", 8, 3, false, true, PHOTOMETRIC_RGB, COMPRESSION_LZW},
        {"rgba16 planar tiles", 16, 4, true, true, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS},
        {"gray8", 8, 1, false, false, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW},
        {"gray-alpha16", 16, 2, false, false, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = path("layout.tif");
        TiffLayout s;
        s.width = 37;  // tiles and strips both end in part
        s.height = 21;
        s.bits = c.bits;
        s.spp = c.spp;
        s.planar = c.planar;
        s.tiled = c.tiled;
        s.photometric = c.photometric;
        s.compression = c.compression;
        const int top = c.bits == 8 ? 255 : 65535;
        // For 8 bits the result is taken modulo 256: at (1, 1, 1) it is 70 * 97 = 6790, which
        // leaves 134. For 16 bits nothing wraps, since the largest value at (36, 20, 3) is 662 *
        // 97 = 64214.
        auto f = [top](int x, int y, int ch) { return uint16_t((x * 7 + y * 13 + ch * 50) * 97 % (top + 1)); };
        writeTiff(p, s, f);
        ImageIORecord rec;
        ASSERT_EQ(load(p, rec), "");
        // The number of colour samples in the file, not counting alpha. With 1, all three channels
        // of the record are compared with the file's channel 0.
        const int colour = c.photometric == PHOTOMETRIC_RGB ? 3 : 1;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const uint16_t want = f(x, y, colour == 1 ? 0 : ch);
                    if (c.bits == 8)
                        ASSERT_EQ(sample8(rec, x, y, ch), want) << x << "," << y << "," << ch;
                    else
                        ASSERT_EQ(sample16(rec, x, y, ch), scaled(want)) << x << "," << y << "," << ch;
                }
        ASSERT_EQ(save(p, rec), "");
        const TiffFields out = readTiffFields(p);
        EXPECT_EQ(out.bits, c.bits);
        EXPECT_EQ(out.spp, c.spp);
        EXPECT_EQ(out.planar, c.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        EXPECT_EQ(out.tiled, c.tiled);
        EXPECT_EQ(out.compression, c.compression);
        EXPECT_EQ(out.photometric, c.photometric);
        ImageIORecord again;
        ASSERT_EQ(load(p, again), "");
        // The casts to void* give both branches of the conditional one type. Whole rows are
        // compared, so the two loads must agree in every byte of the buffer.
        ASSERT_EQ(std::memcmp(c.bits == 8 ? static_cast<void*>(again.data8) : again.data16,
                              c.bits == 8 ? static_cast<void*>(rec.data8) : rec.data16,
                              size_t(rec.rowBytes) * rec.height),
                  0);
        // The record's rows hold three samples a pixel, so alpha cannot travel through the pixel
        // buffer; the save has to bring it along another way. Its index equals the number of
        // colour samples: 3 after RGB, 1 after gray.
        if (c.spp > colour) {
            // The alpha channel came back unchanged.
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x)
                    ASSERT_EQ(readTiffSample(p, x, y, colour), f(x, y, colour)) << x << "," << y;
        }
    }
}

TEST_F(ImageIOTest, JpegKeepsExifAndProfile)
{
    const std::string p = path("photo.jpg");
    // A minimal EXIF block: orientation 6 (rotated), little-endian.
    const unsigned char exifBytes[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                       0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<unsigned char> exif(exifBytes, exifBytes + sizeof exifBytes);
    const std::vector<unsigned char> icc = fakeProfile(3000);
    writeJpeg(p, 48, 32, 3, [](int x, int y, int c) { return uint16_t(x * 5 + y * 3 + c * 60); },
              {{JPEG_APP0 + 1, exif}}, icc, 92);
    ImageIORecord rec;
    ASSERT_EQ(load(p, rec), "");
    EXPECT_EQ(rec.bitsPerChannel, 8);
    EXPECT_NE(rec.data8, nullptr);
    EXPECT_EQ(rec.data16, nullptr);
    EXPECT_EQ(rec.rowBytes, 48 * 3);
    ASSERT_EQ(rec.iccSize, 3000);
    // JPEG is lossy, so the pixel may be off by a little: the formula gives 50 + 30 = 80 and 74 to
    // 86 is accepted. The comparison after the second encoding below has a tighter bound, because
    // it measures only what that one save added.
    EXPECT_NEAR(sample8(rec, 10, 10, 0), 10 * 5 + 10 * 3, 6);
    ASSERT_EQ(save(p, rec), "");

    const JpegFacts facts = readJpegFacts(p);
    EXPECT_EQ(facts.components, 3);
    EXPECT_EQ(facts.icc, icc);
    // Counting the markers catches a block written twice as well as one that was dropped; checking
    // the content alone would miss the duplicate.
    int exifCount = 0;
    for (const auto& m : facts.markers)
        if (m.first == JPEG_APP0 + 1) {
            ++exifCount;
            EXPECT_EQ(m.second, exif);
        }
    EXPECT_EQ(exifCount, 1);
    ImageIORecord again;
    ASSERT_EQ(load(p, again), "");
    EXPECT_NEAR(sample8(again, 10, 10, 0), sample8(rec, 10, 10, 0), 4);
}

TEST_F(ImageIOTest, GrayWidenedOnLoadAndSavedGray)
{
    const std::string jpg = path("gray.jpg");
    writeJpeg(jpg, 20, 10, 1, [](int x, int, int) { return uint16_t(x * 10); }, {}, {});
    ImageIORecord rec;
    ASSERT_EQ(load(jpg, rec), "");
    // The one component of the file was copied to all three channels, so the first and the last
    // agree exactly even after lossy coding.
    EXPECT_EQ(sample8(rec, 7, 3, 0), sample8(rec, 7, 3, 2));
    // The host road returns plane 0: the first sample is what is saved.
    rec.data8[3 * rec.rowBytes + 7 * 3 + 0] = 200;
    // Plane 1 now differs from plane 0, so the pixel is no longer gray. The save must still write
    // one component, going by the file it replaces and not by the samples it finds.
    rec.data8[3 * rec.rowBytes + 7 * 3 + 1] = 0;
    ASSERT_EQ(save(jpg, rec), "");
    EXPECT_EQ(readJpegFacts(jpg).components, 1);

    const std::string png = path("palette.png");
    // Each pixel stores its x as a palette index, so the samples checked at (3, 1) are the colour
    // of entry 3, looked up by the load.
    writePng(png, 4, 2, 8, PNG_COLOR_TYPE_PALETTE, [](int x, int, int) { return uint16_t(x); }, "Title", "kept");
    ASSERT_EQ(load(png, rec), "");
    EXPECT_EQ(sample8(rec, 3, 1, 0), 9);
    EXPECT_EQ(sample8(rec, 3, 1, 2), 199);
    ASSERT_EQ(save(png, rec), "");
    // A search of the raw bytes is enough because PNG stores the keyword of a text chunk
    // uncompressed.
    EXPECT_NE(fileBytes(png).find("Title"), std::string::npos);
}

TEST_F(ImageIOTest, RefusedAndBrokenFilesThrowTexts)
{
    TiffLayout flt;
    flt.bits = 32;
    flt.sampleFormat = SAMPLEFORMAT_IEEEFP;
    writeTiff(path("float.tif"), flt, [](int, int, int) { return uint16_t(0); });
    TiffLayout lab;
    lab.photometric = PHOTOMETRIC_CIELAB;
    writeTiff(path("lab.tif"), lab, [](int, int, int) { return uint16_t(0); });
    writeJpeg(path("cmyk.jpg"), 8, 8, 4, [](int, int, int) { return uint16_t(9); }, {}, {});
    writeJpeg(path("cut.jpg"), 64, 64, 3, [](int x, int y, int) { return uint16_t(x ^ y); }, {}, {});
    const std::string whole = fileBytes(path("cut.jpg"));
    // Half of the file keeps a valid start, so the format is recognised and the failure comes only
    // while the pixels are decoded.
    std::ofstream(path("cut.jpg"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    writePng(path("cut.png"), 64, 64, 8, PNG_COLOR_TYPE_RGB, [](int x, int y, int) { return uint16_t(x * y); });
    const std::string wholePng = fileBytes(path("cut.png"));
    // The closing IEND chunk takes 12 bytes, so cutting 40 also removes 28 bytes of what stands
    // before it.
    std::ofstream(path("cut.png"), std::ios::binary) << wholePng.substr(0, wholePng.size() - 40);
    // The explicit length keeps the zero byte in the string. These four bytes look like a TIFF
    // header, so the file gets as far as the TIFF reader and is called corrupt, while the plain
    // text in the next file matches no format and gets the other message.
    std::ofstream(path("junk.tif"), std::ios::binary) << std::string("II*\0", 4) << std::string(200, '\x7f');
    std::ofstream(path("text.tif"), std::ios::binary) << "hello";
    TiffLayout big;
    // One byte over the limit: 16777217 bytes.
    big.icc = std::vector<unsigned char>((16 << 20) + 1, 1);
    writeTiff(path("bigicc.tif"), big, [](int, int, int) { return uint16_t(0); });

    // Headers claiming huge images: refused before anything of that size.
    auto hugePng = [&](const char* name, uint32_t w, uint32_t h, int depth) {
        // Four bytes of chunk type and thirteen of header data. Fields that are not set stay zero,
        // and numbers are stored with the highest byte first.
        unsigned char ihdr[17] = {'I', 'H', 'D', 'R'};
        for (int i = 0; i < 4; ++i) {
            ihdr[4 + i] = uint8_t(w >> (24 - 8 * i));
            ihdr[8 + i] = uint8_t(h >> (24 - 8 * i));
        }
        ihdr[12] = uint8_t(depth);
        ihdr[13] = 2;
        // The checksum covers type and data but not the length field. It has to be right, or the
        // file could be refused for its checksum before its size is ever looked at.
        const uint32_t crc = uint32_t(crc32(0, ihdr, 17));
        std::ofstream out(path(name), std::ios::binary);
        out << std::string("\x89PNG\r\n\x1a\n", 8) << std::string("\0\0\0\x0d", 4)
            << std::string(reinterpret_cast<char*>(ihdr), 17);
        for (int i = 0; i < 4; ++i)
            out << char(crc >> (24 - 8 * i));
    };
    // 600 million pixels in a file of a few dozen bytes, without any pixel data; only the header
    // can be the cause of the refusal.
    hugePng("huge.png", 30000, 20000, 8);
    // 400 million pixels stay under the pixel limit, but a row of three 16-bit samples would take
    // 2.4 billion bytes, more than a signed 32-bit number holds. This reaches the separate check
    // of the row length.
    hugePng("wide.png", 400000000, 1, 16);

    // missing.tif is deliberately never written; its text carries the system's own reason after
    // the fixed part.
    struct Case {
        const char* file;
        const char* text;
    } cases[] = {
        {"float.tif", "kvImageLoad: floating-point TIFF images are not supported"},
        {"lab.tif", "kvImageLoad: Lab TIFF images are not supported"},
        {"cmyk.jpg", "kvImageLoad: CMYK JPEG images are not supported"},
        {"cut.jpg", "kvImageLoad: corrupt or truncated JPEG file"},
        {"cut.png", "kvImageLoad: corrupt or truncated PNG file"},
        {"junk.tif", "kvImageLoad: corrupt TIFF file"},
        {"text.tif", "kvImageLoad: unknown file format (TIFF, PNG and JPEG are read)"},
        {"missing.tif", "kvImageLoad: cannot open the file: No such file or directory"},
        {"bigicc.tif", "kvImageLoad: colour profile larger than 16 MiB"},
        {"huge.png", "kvImageLoad: image larger than 500 megapixels"},
        {"wide.png", "kvImageLoad: image rows too long"},
    };
    for (const Case& c : cases) {
        ImageIORecord rec;
        EXPECT_EQ(load(path(c.file), rec), c.text) << c.file;
    }
}

// Runs `save` in a child with a private tmpfs at `folder` filled to the last
// byte; its text, or "skip" where no such mount may be made.
std::string inFullTmpfs(const std::string& folder, const std::function<std::string()>& save)
{
    // The child's memory is a copy, so the text it produces can reach the parent only through this
    // pipe.
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string text = "skip";
        // The order matters: a new mount namespace first, then all its mounts made private, since
        // copied mounts may still be shared and would pass the tmpfs on to the parent's view. Any
        // step that fails, usually for lack of rights, ends the chain and leaves the text at
        // "skip". The tmpfs disappears with the namespace when the child exits.
        if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0) {
            const int fill = open((folder + "/fill").c_str(), O_WRONLY | O_CREAT, 0600);
            // Whole blocks fill the space quickly, and the single bytes after them use up what a
            // block no longer fitted into. Each loop ends when write returns an error.
            const std::string block(4096, 'x');
            while (write(fill, block.data(), block.size()) > 0) {
            }
            while (write(fill, block.data(), 1) > 0) {
            }
            close(fill);
            text = save();
        }
        if (write(fds[1], text.data(), text.size()) < 0)
            _exit(1);
        // _exit leaves without running destructors, exit handlers or the flush of stdio buffers
        // copied from the parent. A normal return would carry on with the rest of the test in a
        // second process and delete the parent's folder in TearDown.
        _exit(0);
    }
    // The parent must close its copy of the write end, or read would never report the end of the
    // data and the loop below would hang.
    close(fds[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, so the child cannot block on a full pipe while the
    // parent waits for it. It also reaps the child.
    waitpid(pid, &status, 0);
    return text;
}

// A full disk (a file-size limit stands in for it everywhere, a full tmpfs
// where one may be mounted) is named as what it is, in every writer, and the
// original and its folder stay as they were.
TEST_F(ImageIOTest, FailedSavesNameTheRealCauseAndKeepTheOriginal)
{
    for (const char* name : {"keep.tif", "keep.png", "keep.jpg"}) {
        const std::string p = path(name);
        ImageIORecord rec;
        ASSERT_EQ(noiseRecord(p, rec), "") << name;
        const std::string before = fileBytes(p);
        // The format follows from the extension, which starts at index 5 after "keep.".
        const std::string format = std::string(name).substr(5) == "tif" ? "TIFF" : std::string(name).substr(5) == "png" ? "PNG" : "JPEG";

        struct rlimit old;
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit small = old;
        // Only the soft limit is lowered, because a process without privileges may raise it again
        // up to the unchanged hard limit. 2000 bytes is far less than 64 x 64 pixels of noise
        // need.
        small.rlim_cur = 2000;
        // By default this signal kills the process when a write passes the limit. Ignored, the
        // write fails with EFBIG instead, whose text is "File too large".
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        const std::string err = save(p, rec);
        // The limit is lifted straight after the save, before anything else in the process may
        // write, such as test output sent to a file.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(err, "kvImageSave: writing the " + format + " file failed: File too large") << name;
        EXPECT_EQ(fileBytes(p), before) << name;
        // Only the original may be left: a half-written temporary file would appear as a second
        // name.
        EXPECT_EQ(entries(), std::vector<std::string>{name});

        const std::string full = path("full");
        ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
        // The child works on its copy of rec, and the target does not exist in the fresh tmpfs, so
        // this is a save to a new name and not a replacement.
        const std::string text = inFullTmpfs(full, [&] { return save(full + "/" + name, rec); });
        if (text == "skip")
            std::printf("no tmpfs may be mounted here: the full-disk case of %s is left out\n", name);
        else
            std::printf("%s on a full disk: %s\n", name, text.c_str());
        if (text != "skip") {
            EXPECT_NE(text.find("No space left on device (disk full?)"), std::string::npos) << text;
            EXPECT_EQ(text.rfind("kvImageSave: ", 0), 0u) << text;
        }
        // rmdir removes only an empty folder that is not a mount point. It therefore also shows
        // that nothing the child mounted or wrote reached the parent.
        ASSERT_EQ(rmdir(full.c_str()), 0);
        // The next format expects to find its own file alone in the folder.
        ASSERT_EQ(unlink(p.c_str()), 0);
    }

    const std::string p = path("keep.tif");
    ImageIORecord rec;
    ASSERT_EQ(noiseRecord(p, rec), "");
    const std::string before = fileBytes(p);
    EXPECT_EQ(save(path("no/such/folder/x.tif"), rec),
              "kvImageSave: cannot write into the folder of the file: No such file or directory");
    // Through a link the real file is replaced, the link stays a link.
    ASSERT_EQ(symlink(p.c_str(), path("link.tif").c_str()), 0);
    // The record still holds noise while the file holds the gradient, so a save that really
    // reached the file behind the link must change its bytes.
    ASSERT_EQ(save(path("link.tif"), rec), "");
    char target[512] = {};
    // readlink fails on anything but a link, so a positive length proves that the link was not
    // replaced by a regular file. One byte less than the array is offered because readlink adds no
    // terminating zero.
    EXPECT_GT(readlink(path("link.tif").c_str(), target, sizeof target - 1), 0);
    EXPECT_NE(fileBytes(p), before);
}

// Targets that are not regular files the user may write are refused before
// anything is written, links followed; inputs that are not regular files are
// refused before the open (a FIFO would block it).
TEST_F(ImageIOTest, SpecialTargetsAndInputsAreRefusedUntouched)
{
    // A good record from an ordinary file, so a refusal below can come only from the target.
    const std::string src = path("src.tif");
    writeTiff(src, TiffLayout(), [](int x, int y, int c) { return uint16_t(x * 9 + y * 3 + c); });
    ImageIORecord rec;
    ASSERT_EQ(load(src, rec), "");
    using specialfiles::Kind;
    const char* const notRegular = "kvImageSave: the target is not a regular file";
    const char* const readOnly = "kvImageSave: the file is read-only";
    const struct Case {
        Kind kind;
        const char* saveText;
        const char* loadText;  // null: not a load case
    } cases[] = {
        {Kind::Fifo, notRegular, "kvImageLoad: not a regular file"},
        {Kind::LinkToFifo, notRegular, "kvImageLoad: not a regular file"},
        {Kind::Device, notRegular, "kvImageLoad: not a regular file"},
        {Kind::LinkToDevice, notRegular, "kvImageLoad: not a regular file"},
        {Kind::Folder, "kvImageSave: the target is a folder", "kvImageLoad: cannot open the file: Is a directory"},
        {Kind::ReadOnly, readOnly, nullptr},
        {Kind::LinkToReadOnly, readOnly, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own name because the targets are left in place until TearDown.
        const std::string p = path(("target" + std::to_string(n++) + ".tif").c_str());
        if (!specialfiles::make(p, c.kind)) {
            std::printf("skipped: %s (device nodes need root)\n", specialfiles::name(c.kind));
            continue;
        }
        // Taken before the save and compared after it, so a target that was replaced, and not only
        // one that was written to, can be noticed. The save must refuse without opening a FIFO,
        // which would wait for a reader.
        const std::string before = specialfiles::snapshot(p);
        EXPECT_EQ(save(p, rec), c.saveText) << specialfiles::name(c.kind);
        EXPECT_EQ(specialfiles::snapshot(p), before) << specialfiles::name(c.kind);
        if (c.loadText) {
            ImageIORecord back;
            EXPECT_EQ(load(p, back), c.loadText) << specialfiles::name(c.kind);
        }
    }
    // The special targets are still in the folder, so a whole list cannot be compared here;
    // instead no name may carry the mark of a temporary file.
    for (const std::string& e : entries())
        EXPECT_EQ(e.find(".kvsave"), std::string::npos) << e;
}

// Tile sizes in the directory are checked in 64 bits against the picture
// (rounded up to the tile grid's 16) and a cap before any allocation; a
// damaged profile tag refuses the file rather than losing the profile.
TEST_F(ImageIOTest, CraftedTileSizesAndProfileTags)
{
    auto tiled = [](uint32_t w, uint32_t h, uint32_t tw, uint32_t th) {
        craftedtiff::Directory s;
        s.width = w;
        s.height = h;
        s.tileWidth = tw;
        s.tileHeight = th;
        return s;
    };
    // declared is the count written in the tag, present the number of bytes that really follow; a
    // difference makes a truncated profile.
    auto icc = [](uint32_t declared, uint32_t present) {
        craftedtiff::Directory s;
        s.iccCount = declared;
        s.iccPresent = present;
        return s;
    };
    // A profile tag of 16-bit values, all below 256: libtiff takes it without
    // a word, as 500 bytes cut from the 1000 the file holds.
    craftedtiff::Directory claiming = icc(588, 588);
    // The tag itself is complete with 588 bytes. Only the size field inside the profile claims
    // more, so this reaches a different check from the truncated case.
    claiming.iccDeclares = 1000000;
    auto shorts = [](uint32_t count) {
        craftedtiff::Directory s;
        s.iccCount = count;
        s.iccPresent = 2 * count;
        s.iccType = 3;
        return s;
    };
    const char* const tileRefused = "kvImageLoad: TIFF tile size not supported";
    // 40 rounds up to 48 on the grid of 16, so a 48 x 48 tile is accepted and a width of 64 is
    // not. 2^16 * 2^16 is 2^32, which is 0 in 32 bits and would slip past a check made in that
    // width. 8200 rounds up to 8208, so that tile fits its grid and is stopped only by the cap.
    const struct Case {
        const char* what;
        craftedtiff::Directory dir;
        const char* text;
    } cases[] = {
        {"tile 48 on 40", tiled(40, 40, 48, 48), ""},
        {"tile 64x48 on 40", tiled(40, 40, 64, 48), tileRefused},
        {"tile 2^30 squared", tiled(40, 40, 1u << 30, 1u << 30), tileRefused},
        {"tile 2^16 x 2^16 (32-bit product 0)", tiled(40, 40, 1u << 16, 1u << 16), tileRefused},
        {"tile 32768 squared", tiled(40, 40, 32768, 32768), tileRefused},
        {"tile within the grid but over the cap", tiled(8200, 8200, 8208, 8208), tileRefused},
        {"whole profile", icc(1000, 1000), ""},
        {"truncated profile", icc(1000, 100), "kvImageLoad: the colour profile in the TIFF file is damaged"},
        {"profile of shorts", shorts(500), "kvImageLoad: the colour profile in the TIFF file is damaged"},
        {"profile declaring more than it holds", claiming,
         "kvImageLoad: the colour profile in the TIFF file is damaged: the profile says it has 1000000 bytes but "
         "holds 588"},
    };
    for (const Case& c : cases) {
        craftedtiff::write(path("crafted.tif"), c.dir);
        ImageIORecord rec;
        EXPECT_EQ(load(path("crafted.tif"), rec), c.text) << c.what;
        // An empty expected text marks a file that must load; the record's profile size then has
        // to equal the count in the tag.
        if (!*c.text) {
            EXPECT_EQ(rec.iccSize, int64_t(c.dir.iccCount)) << c.what;
        }
    }
}

// The common 3144-byte "sRGB IEC61966-2.1" profile (here in a tiny PNG made
// from a Debian wallpaper's) is one libpng refuses to write: the file is
// saved with the sRGB chunk instead, perceptual, without a word.
TEST_F(ImageIOTest, PngWithTheCommonSrgbProfileSavesWithTheSrgbChunk)
{
    // The folder with the test data comes from a macro that the build has to define.
    const std::string fixture = std::string(ORVELLA_KVIMAGEIO_DATA) + "/srgb-iec61966-2.1-8x6.png";
    const std::string p = path("srgb.png");
    // The test saves in place, so it works on a copy and leaves the shared fixture unchanged.
    ASSERT_EQ(std::system(("cp '" + fixture + "' '" + p + "'").c_str()), 0);
    ImageIORecord rec;
    ASSERT_EQ(load(p, rec), "");
    ASSERT_EQ(rec.iccSize, 3144);
    // The length is given because a profile contains zero bytes, at which a plain C string would
    // end.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(rec.icc), 3144).find("sRGB IEC61966-2.1"), std::string::npos);
    // A copy of the pixels as first loaded, to compare with those read back after the profile has
    // been swapped for the chunk.
    const std::vector<unsigned char> pixels(rec.data8, rec.data8 + size_t(rec.rowBytes) * rec.height);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(save(p, rec), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const craftedprofiles::PngColour c = craftedprofiles::pngColour(p);
    EXPECT_FALSE(c.iccp);
    EXPECT_TRUE(c.srgb);
    EXPECT_EQ(c.intent, PNG_sRGB_INTENT_PERCEPTUAL);
    ImageIORecord back;
    ASSERT_EQ(load(p, back), "");
    ASSERT_EQ(back.width, 8);
    ASSERT_EQ(back.height, 6);
    EXPECT_EQ(std::vector<unsigned char>(back.data8, back.data8 + size_t(back.rowBytes) * back.height), pixels);
    // Saved again, the sRGB chunk stays.
    EXPECT_EQ(save(p, back), "");
    EXPECT_TRUE(craftedprofiles::pngColour(p).srgb);
}

// A profile libpng takes stays as it was; one it refuses that is no sRGB
// profile is left out, and a warning names it; the pixels are saved either way.
TEST_F(ImageIOTest, PngProfilesKeptOrLeftOutWithAWarning)
{
    const std::string fixture = std::string(ORVELLA_KVIMAGEIO_DATA) + "/srgb-iec61966-2.1-8x6.png";
    ImageIORecord source;
    ASSERT_EQ(load(fixture, source), "");
    // Copied out of the record so that the bytes can be attached to other pictures below.
    std::vector<unsigned char> common(source.icc, source.icc + source.iccSize);
    const std::vector<unsigned char> lcms = craftedprofiles::srgbProfile(), junk = fakeProfile(560);

    // icc is a reference, so the three vectors above must outlive this table. The second case puts
    // the common RGB profile on a gray picture: there it is left out with a warning, where the RGB
    // picture of the test before got the sRGB chunk.
    struct Case {
        const char* name;
        int type;
        const std::vector<unsigned char>& icc;
        bool kept;
        const char* warning;
    } cases[] = {
        {"rgb-lcms.png", PNG_COLOR_TYPE_RGB, lcms, true, nullptr},
        {"gray-common.png", PNG_COLOR_TYPE_GRAY, common, false, "\"sRGB IEC61966-2.1\" (3144 bytes)"},
        {"rgb-junk.png", PNG_COLOR_TYPE_RGB, junk, false, "\"unnamed\" (560 bytes)"},
    };
    for (const Case& c : cases) {
        const std::string p = path(c.name);
        writePng(p, 5, 4, 8, c.type, [](int x, int y, int) { return uint16_t(x * 40 + y); });
        ImageIORecord rec;
        ASSERT_EQ(load(p, rec), "") << c.name;
        // The record is pointed at the test's own vector after the load, so the save meets a
        // profile that the file never had. The vector still owns the bytes and must stay alive
        // until the save returns; the cast is needed only because the field is not const.
        rec.icc = const_cast<unsigned char*>(c.icc.data());
        rec.iccSize = int64_t(c.icc.size());
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(save(p, rec), "") << c.name;
        const std::string err = ::testing::internal::GetCapturedStderr();
        const craftedprofiles::PngColour colour = craftedprofiles::pngColour(p);
        EXPECT_EQ(colour.iccp, c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(colour.icc, c.icc) << c.name;
            EXPECT_EQ(err, "") << c.name;
        } else {
            EXPECT_NE(err.find("kvImageSave: warning: the PNG file is saved without its colour profile"),
                      std::string::npos) << err;
            EXPECT_NE(err.find(c.warning), std::string::npos) << err;
            // Exactly one newline means exactly one line of warning for the whole save.
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
        ImageIORecord back;
        ASSERT_EQ(load(p, back), "") << c.name;
        EXPECT_EQ(sample8(back, 4, 3, 0), 4 * 40 + 3) << c.name;
    }
}

TEST_F(ImageIOTest, BuffersNotFromALoadAreSavedByFileName)
{
    // A record put together by hand, with no file behind it whose format could be kept: 6 pixels
    // of 3 bytes make rows of 18, and 4 rows make 72 bytes.
    std::vector<unsigned char> pixels(6 * 4 * 3, 128);
    ImageIORecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.data8 = pixels.data();
    rec.rowBytes = 18;
    rec.width = 6;
    rec.height = 4;
    rec.bitsPerChannel = 8;
    // The upper-case ending shows that the extension is matched without regard to case. The
    // tolerance of 2 in the check below is for the JPEG; a flat picture loses very little.
    for (const char* name : {"new.tif", "new.png", "new.JPG"}) {
        ASSERT_EQ(save(path(name), rec), "") << name;
        ImageIORecord back;
        ASSERT_EQ(load(path(name), back), "") << name;
        EXPECT_NEAR(sample8(back, 5, 3, 1), 128, 2) << name;
    }
    EXPECT_EQ(save(path("new.bmp"), rec), "kvImageSave: unknown file format (TIFF, PNG and JPEG are written)");
    // A row of 6 pixels needs 18 bytes, so 5 would make the rows overlap and has to be refused.
    rec.rowBytes = 5;
    EXPECT_EQ(save(path("new.tif"), rec), "kvImageSave: invalid row bytes");
}

// Pictures over two megapixels decode in several runs side by side: every
// row lands in place, and a broken strip in any run fails the load.
TEST_F(ImageIOTest, LargeTiffsDecodeInParts)
{
    struct Case {
        const char* name;
        int bits;
        bool planar, tiled;
    } cases[] = {{"strips8", 8, false, false}, {"planarTiles16", 16, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = path("large.tif");
        TiffLayout s;
        // 1536 * 1400 is 2150400 pixels, just above the size at which the work is split. A smaller
        // picture would pass this test without reaching the code it is for.
        s.width = 1536;
        s.height = 1400;
        s.bits = c.bits;
        s.planar = c.planar;
        s.tiled = c.tiled;
        s.compression = COMPRESSION_LZW;
        // The largest sum is 4605 + 6995 + 2 = 11602, so the 16-bit samples do not wrap and each
        // row can be told from its neighbours.
        auto f = [&](int x, int y, int ch) { return uint16_t((x * 3 + y * 5 + ch) % (c.bits == 8 ? 256 : 65536)); };
        writeTiff(p, s, f);
        ImageIORecord rec;
        ASSERT_EQ(load(p, rec), "");
        // Only every seventh row and every fifth column is read, to save time.
        for (int y = 0; y < s.height; y += 7)
            for (int x = 0; x < s.width; x += 5)
                for (int ch = 0; ch < 3; ++ch) {
                    if (c.bits == 8)
                        ASSERT_EQ(sample8(rec, x, y, ch), f(x, y, ch)) << x << "," << y;
                    else
                        ASSERT_EQ(sample16(rec, x, y, ch), scaled(f(x, y, ch))) << x << "," << y;
                }
        // The row steps end at 1393 and miss the last row, 1399, so the far corner, where the last
        // run ends, is checked on its own.
        const int lx = s.width - 1, ly = s.height - 1;
        ASSERT_EQ(c.bits == 8 ? sample8(rec, lx, ly, 2) : sample16(rec, lx, ly, 2),
                  c.bits == 8 ? f(lx, ly, 2) : scaled(f(lx, ly, 2)));
        // Garble compressed data late in the file: a run other than the
        // first fails, and the load throws its text.
        std::string bytes = fileBytes(p);
        // The bytes are overwritten in place and the length stays the same, so the offsets stored
        // in the file still point where they did and only the compressed data is wrong.
        std::fill(bytes.begin() + long(bytes.size() * 3 / 4), bytes.begin() + long(bytes.size() * 3 / 4) + 4096, '\xff');
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(load(p, rec), "kvImageLoad: corrupt or truncated TIFF file");
    }
}

namespace {

// Returns a copy, which stays valid whatever later happens to the record; a record without a
// profile gives an empty vector.
std::vector<unsigned char> recordProfile(const ImageIORecord& rec)
{
    return rec.icc ? std::vector<unsigned char>(rec.icc, rec.icc + rec.iccSize) : std::vector<unsigned char>();
}

} // namespace

// The crafted iCCP cases through the library, saved in place: a profile that
// cannot be read whole refuses the file untouched and silent; one that reads
// whole is handed on byte for byte, and each thing a load or save leaves out
// is one line on standard error.
TEST_F(ImageIOTest, CraftedPngProfiles)
{
    const craftedprofiles::Bytes srgb = craftedprofiles::srgbProfile();
    for (const craftedprofiles::PngCase& c : craftedprofiles::pngCases()) {
        SCOPED_TRACE(c.what);
        const std::string p = path("crafted.png");
        craftedprofiles::writePng(p, c.grey, c.chunks);
        const std::string before = fileBytes(p);
        ImageIORecord rec;
        ::testing::internal::CaptureStderr();
        const std::string loadText = load(p, rec);
        // Copied before the save, so the comparison below is with what the load itself handed on.
        std::vector<unsigned char> handedOn = recordProfile(rec);
        const std::string saveText = loadText.empty() ? save(p, rec) : "not saved";
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The expected words may stand in the thrown text or in a warning, depending on the case,
        // so they are looked for in both together.
        const std::string said = loadText + err;
        for (const std::string& w : c.words)
            EXPECT_NE(said.find(w), std::string::npos) << w << "\n" << said;
        EXPECT_EQ(entries(), std::vector<std::string>{"crafted.png"});
        // A refused file must be silent on stderr, since the thrown text already says everything,
        // and must keep its bytes. There is nothing to save or read back, so the case ends here.
        if (c.refused) {
            EXPECT_EQ(loadText.rfind("kvImageLoad: ", 0), 0u) << loadText;
            EXPECT_EQ(fileBytes(p), before);
            EXPECT_EQ(err, "");
            continue;
        }
        ASSERT_EQ(loadText, "");
        EXPECT_EQ(saveText, "");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.warnings) << err;
        // The load hands on a profile in every accepted case, also where the save then leaves it
        // out; kept speaks only of the saved file.
        EXPECT_EQ(handedOn.empty(), false);
        const craftedprofiles::PngColour saved = craftedprofiles::pngColour(p);
        EXPECT_EQ(saved.iccp, c.kept);
        if (c.kept) {
            EXPECT_EQ(handedOn, srgb);
            EXPECT_EQ(saved.icc, srgb);
        }
        ImageIORecord back;
        ASSERT_EQ(load(p, back), "");
        EXPECT_EQ(sample8(back, 5, 3, 0), craftedprofiles::sampleAt(5, 3, 0));
    }
}

// The crafted sets of ICC APP2 parts through the library: parts in any order
// make the profile; a set that is not whole refuses the file untouched.
TEST_F(ImageIOTest, CraftedJpegProfileParts)
{
    const craftedprofiles::Bytes srgb = craftedprofiles::srgbProfile();
    const std::string base = craftedprofiles::plainJpeg();
    for (const craftedprofiles::JpegCase& c : craftedprofiles::jpegCases()) {
        SCOPED_TRACE(c.what);
        const std::string p = path("crafted.jpg");
        // The stream is a temporary, closed at the end of the statement, so the whole file is on
        // disk before it is read back.
        std::ofstream(p, std::ios::binary) << craftedprofiles::withIccParts(base, c.parts);
        const std::string before = fileBytes(p);
        ImageIORecord rec;
        const std::string loadText = load(p, rec);
        // words is null when the parts form a whole profile; otherwise it is the end of the
        // expected message, after the fixed beginning.
        if (c.words) {
            EXPECT_EQ(loadText, std::string("kvImageLoad: the colour profile in the JPEG file is damaged: ") + c.words);
            EXPECT_EQ(fileBytes(p), before);
        } else {
            ASSERT_EQ(loadText, "");
            EXPECT_EQ(recordProfile(rec), srgb);
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(save(p, rec), "");
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(readJpegFacts(p).icc, srgb);
        }
        EXPECT_EQ(entries(), std::vector<std::string>{"crafted.jpg"});
    }
}

// A JPEG is written back with the quality its tables were made with, 100
// among them (whose tables of ones the estimate by their sum put at 99).
TEST_F(ImageIOTest, JpegKeepsItsQuality)
{
    for (int quality : {100, 99, 92, 75, 50, 10, 1}) {
        SCOPED_TRACE(quality);
        // The result goes to a second name that still holds the previous round's file from the
        // second quality on. Taking the tables from the target instead of the loaded picture would
        // therefore show as the wrong quality.
        const std::string in = path("q.jpg"), out = path("q-out.jpg");
        writeJpeg(in, 48, 32, 3, [](int x, int y, int c) { return uint16_t((x * 37 + y * 91 + c * 13) & 255); }, {},
                  {}, quality);
        ImageIORecord rec;
        ASSERT_EQ(load(in, rec), "");
        ASSERT_EQ(save(out, rec), "");
        // Comparing the quantisation tables themselves is stricter than comparing an estimated
        // quality number, which two different tables could share.
        EXPECT_EQ(readJpegFacts(out).quant, readJpegFacts(in).quant);
    }
}

namespace {

// A PNG text as libpng reads it back: type, keyword, language, text.
struct SavedText {
    std::string type, key, lang, text;
    bool operator==(const SavedText& o) const
    {
        return type == o.type && key == o.key && lang == o.lang && text == o.text;
    }
};

// Reads with plain libpng, independent of the code under test. A file that cannot be opened gives
// an empty list.
std::vector<SavedText> savedTexts(const std::string& path)
{
    std::vector<SavedText> out;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp)
        return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng's own limits would hide the very cases tested here: its default ceiling for one chunk
    // is below 16 MiB, so this raises it to 32 MiB, and 0 lifts the limit on the number of chunks.
    // Both must be set before png_read_info.
    png_set_chunk_malloc_max(png, 32 << 20);
    png_set_chunk_cache_max(png, 0);
    png_init_io(png, fp);
    // This stops at the first image data, so only texts stored ahead of the pixels are listed.
    png_read_info(png, info);
    png_textp texts = nullptr;
    int n = 0;
    png_get_text(png, info, &texts, &n);
    for (int i = 0; i < n; ++i) {
        const png_text& t = texts[i];
        const char* type = t.compression == PNG_TEXT_COMPRESSION_NONE ? "tEXt"
                           : t.compression == PNG_TEXT_COMPRESSION_zTXt ? "zTXt" : "iTXt";
        // libpng keeps the length in a different field for iTXt, whose compression codes are the
        // ones above 0. A text without a language has a null pointer there, which becomes an empty
        // string.
        out.push_back({type, t.key, t.lang ? t.lang : "",
                       std::string(t.text, t.compression > 0 ? t.itxt_length : t.text_length)});
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(fp);
    return out;
}

} // namespace

// PNG texts are kept in file order within 16 MiB and 1000 chunks; what is
// past that is left out with one warning line that names the first chunks
// (control bytes escaped) and says a save loses them. A text chunk libpng
// drops as damaged, or one it could not write, is passed over without a word.
TEST_F(ImageIOTest, PngTextsKeptWithinTheirBudget)
{
    using craftedprofiles::Chunk;
    using craftedprofiles::textChunk;
    // 16777152 letters, 64 bytes short of 16 MiB: one such text fits the budget, and what is left
    // is too little for a second one or for the 100-byte note used below. A repeated letter also
    // compresses to a small chunk, so the size that counts is the unpacked one.
    const std::string nearly16(size_t(16 << 20) - 64, 'A');
    const Chunk bigZ = textChunk("zTXt", "Comment", nearly16), bigI = textChunk("iTXt", "Comment", nearly16, "en");
    std::vector<Chunk> small;
    std::vector<SavedText> thousand;
    // The names run from k0 to k1004. The first 1000 are expected back in this order, and k1000 to
    // k1004 are the five left out.
    for (int i = 0; i < 1005; ++i) {
        small.push_back(textChunk("tEXt", "k" + std::to_string(i), "v"));
        if (i < 1000)
            thousand.push_back({"tEXt", "k" + std::to_string(i), "", "v"});
    }
    Chunk cut = textChunk("zTXt", "Cut", std::string(5000, 'x'));
    // The stream loses its last four bytes, where zlib keeps its checksum, so nearly all of the
    // text can be unpacked but the stream is not complete.
    cut.data.resize(cut.data.size() - 4);
    // A warning names at most three chunks and counts the rest: of 20 large texts one is kept and
    // 19 are left out, giving three names and "16 more". In the iTXt case the note comes after the
    // large text that used up the budget. Its line feed appears as \x0A, so the warning stays on
    // one line.
    const struct Case {
        const char* what;
        std::vector<Chunk> chunks;
        std::vector<SavedText> kept;
        std::string warning;  // empty: none
    } cases[] = {
        {"one of each",
         {textChunk("tEXt", "Title", "kept"), textChunk("zTXt", "Comment", "zipped"),
          textChunk("iTXt", "XML:com.adobe.xmp", "<x/>", "en", "Xmp")},
         {{"tEXt", "Title", "", "kept"}, {"zTXt", "Comment", "", "zipped"}, {"iTXt", "XML:com.adobe.xmp", "en", "<x/>"}},
         ""},
        {"20 zTXt of nearly 16 MiB", std::vector<Chunk>(20, bigZ), {{"zTXt", "Comment", "", nearly16}},
         "19 text chunks left out, past the 16 MiB and 1000 chunks of text kept from a PNG file, so a save writes the "
         "file without them: zTXt \"Comment\", zTXt \"Comment\", zTXt \"Comment\" and 16 more"},
        {"iTXt alike, a control-byte keyword second",
         {bigI, textChunk("tEXt", "Note\n\x1b[1m", std::string(100, 'n')), bigI},
         {{"iTXt", "Comment", "en", nearly16}},
         "2 text chunks left out, past the 16 MiB and 1000 chunks of text kept from a PNG file, so a save writes the "
         "file without them: tEXt \"Note\\x0A\\x1B[1m\" and iTXt \"Comment\""},
        {"1005 small texts", small, thousand,
         "5 text chunks left out, past the 16 MiB and 1000 chunks of text kept from a PNG file, so a save writes the "
         "file without them: tEXt \"k1000\", tEXt \"k1001\", tEXt \"k1002\" and 2 more"},
        {"a cut zTXt stream", {cut, textChunk("tEXt", "Title", "kept")}, {{"tEXt", "Title", "", "kept"}}, ""},
        // Kept, they failed the save of the picture.
        {"keywords libpng cannot write",
         {textChunk("tEXt", "", "empty"), textChunk("tEXt", " \n\x7f", "blank"), textChunk("tEXt", "T\xe9", "ok")},
         {{"tEXt", "T\xe9", "", "ok"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = path("texts.png");
        craftedprofiles::writePng(p, false, c.chunks);
        ImageIORecord rec;
        ::testing::internal::CaptureStderr();
        const std::string loadText = load(p, rec);
        const std::string saveText = loadText.empty() ? save(p, rec) : "not saved";
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(loadText, "");
        ASSERT_EQ(saveText, "");
        // Load and save are captured together, so this also demands that the save adds no line of
        // its own and that the load warns only once.
        EXPECT_EQ(err, c.warning.empty() ? "" : "kvImageLoad: warning: " + c.warning + "\n");
        // The lists are compared as a bool because a failed EXPECT_EQ would print both, with
        // megabytes of text; the message gives the number of texts instead.
        EXPECT_TRUE(savedTexts(p) == c.kept) << savedTexts(p).size() << " texts";
        EXPECT_EQ(entries(), std::vector<std::string>{"texts.png"});
    }
}
