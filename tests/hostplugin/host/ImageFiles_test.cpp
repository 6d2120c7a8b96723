/*
 * Checks how pictures are written to and read from PNG and TIFF, and how bad input or unsuitable
 * targets are refused. Pictures with predictable samples go through writeImageFile and
 * readImageFile and are compared, while layouts the writer does not make are built with libtiff,
 * libpng or the crafted-file helpers. Refusals are mostly checked through the text of the thrown
 * std::runtime_error, which the reading tests collect as a string. Tests work in a temporary
 * folder of their own, but the one that swaps names during a write also installs a process-wide
 * hook and has to remove it again. The last part covers the conversion between 16-bit file samples
 * and the editor's 0 to 32768 range.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/fileguard/fileguard.h"
#include "common/craftedprofiles.h"
#include "common/craftedtiff.h"
#include "common/specialfiles.h"
#include "hostplugin/host/EditorDocument.h"
#include "hostplugin/host/ImageFiles.h"
#include "tests/hostplugin/HostTestSupport.h"

namespace {

// The samples follow from their index alone, so equal arguments give equal pictures and a failure
// repeats. The first two are 17 and 40520 at 16 bits, or 17 and 72 at 8 bits. The odd multiplier
// keeps neighbours different, so swapped or shifted samples show up in a comparison.
RasterImage makePicture(int w, int h, int colours, bool alpha, int bits, bool icc)
{
    RasterImage img;
    img.width = w;
    img.height = h;
    img.colours = colours;
    img.alpha = alpha;
    img.bits = bits;
    // sampleCount() is asked of the picture itself, so the layout fields are filled in before
    // this.
    img.samples.resize(img.sampleCount());
    const uint32_t top = bits == 16 ? 65536 : 256;
    for (size_t i = 0; i < img.samples.size(); ++i)
        img.samples[i] = static_cast<uint16_t>((i * 40503u + 17u) % top);
    if (icc)
        img.icc = hosttest::iccProfileBytes(colours == 1);
    return img;
}

// Returns the message of a refused read, or an empty string when the file reads. An empty result
// therefore also fails the tests that search for a cause. Exceptions not derived from
// std::runtime_error pass through and fail the calling test.
std::string errorOf(const std::string& path)
{
    try {
        readImageFile(path);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// A TIFF written straight through libtiff, for layouts our writer never makes.
void writeRawTiff(const std::string& path, uint16_t photometric, uint16_t spp, uint16_t bps, uint16_t format,
                  bool tiled, bool separate, const std::vector<uint8_t>& bytes, int w, int h)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    // A fatal assertion returns from this helper only, which is why it returns void; the calling
    // test goes on and then fails at its own read.
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (photometric == PHOTOMETRIC_PALETTE) {
        // libtiff takes 1 << bps entries from each of the three colour arrays, 256 for 8 bits, so
        // the bit depth has to be set before the map. It copies them, so the vector may end with
        // this block.
        std::vector<uint16_t> map(1u << bps, 0);
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    if (tiled) {
        // TIFF wants tile sides in multiples of 16. A 21 by 18 picture takes four tiles, the right
        // ones holding 5 real columns and the lower ones 2 real rows.
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(t)), 0);
        // Whole bytes per sample: the tiled and separate branches need bps to be a multiple of 8.
        // Bilevel data goes through the last branch, which copies packed rows.
        const int ss = bps / 8;
        for (int y0 = 0; y0 < h; y0 += 16)
            for (int x0 = 0; x0 < w; x0 += 16) {
                // Edge tiles are filled only in part, so clearing keeps pixels of the previous
                // tile out of the padding.
                std::fill(tile.begin(), tile.end(), 0);
                for (int y = 0; y < 16 && y0 + y < h; ++y)
                    for (int x = 0; x < 16 && x0 + x < w; ++x)
                        std::memcpy(&tile[(y * 16 + x) * spp * ss], &bytes[((y0 + y) * w + x0 + x) * spp * ss],
                                    spp * ss);
                TIFFWriteTile(t, tile.data(), x0, y0, 0, 0);
            }
    } else if (separate) {
        const int ss = bps / 8;
        std::vector<uint8_t> row(static_cast<size_t>(w) * ss);
        // The input is interleaved, while separate planes are stored one after another, so the
        // sample loop is outermost and each plane's rows are written in order.
        for (uint16_t s = 0; s < spp; ++s)
            for (int y = 0; y < h; ++y) {
                // Gathers sample s of each pixel in the row. With 3 samples of 2 bytes, sample 2
                // of pixel 1 in row 0 comes from byte (1 * 3 + 2) * 2 = 10.
                for (int x = 0; x < w; ++x)
                    std::memcpy(&row[x * ss], &bytes[((y * w + x) * spp + s) * ss], ss);
                TIFFWriteScanline(t, row.data(), y, s);
            }
    } else {
        // Rows start on a byte boundary, so the bit count is rounded up: 8 one-bit pixels take 1
        // byte, 8 RGB pixels of 32 bits take 96.
        const size_t rowBytes = (static_cast<size_t>(w) * spp * bps + 7) / 8;
        for (int y = 0; y < h; ++y)
            TIFFWriteScanline(t, const_cast<uint8_t*>(&bytes[y * rowBytes]), y, 0);
    }
    // Closing writes out the directory, so the file can be read only after this.
    TIFFClose(t);
}

} // namespace

TEST(ImageFiles, RoundTripKeepsSamplesAlphaAndProfile)
{
    hosttest::TempDir dir;
    struct Case {
        RasterImage::Format format;
        int colours;
        bool alpha;
        int bits;
        bool icc;
    } cases[] = {
        {RasterImage::Format::Png, 3, false, 8, false},  {RasterImage::Format::Png, 1, false, 8, true},
        {RasterImage::Format::Png, 3, true, 16, true},   {RasterImage::Format::Png, 1, true, 16, false},
        {RasterImage::Format::Tiff, 3, false, 16, true}, {RasterImage::Format::Tiff, 1, false, 16, false},
        {RasterImage::Format::Tiff, 3, true, 8, false},  {RasterImage::Format::Tiff, 1, false, 8, true},
    };
    for (const Case& c : cases) {
        RasterImage img = makePicture(37, 11, c.colours, c.alpha, c.bits, c.icc);
        // The cases share one name per format, so later ones also exercise replacing an existing
        // picture.
        std::string path = dir.file(c.format == RasterImage::Format::Png ? "a.png" : "a.tif");
        writeImageFile(path, img, c.format);
        RasterImage back = readImageFile(path);
        SCOPED_TRACE(path + " colours " + std::to_string(c.colours) + " bits " + std::to_string(c.bits));
        EXPECT_EQ(back.format, c.format);
        EXPECT_EQ(back.width, 37);
        EXPECT_EQ(back.height, 11);
        EXPECT_EQ(back.colours, c.colours);
        EXPECT_EQ(back.alpha, c.alpha);
        EXPECT_EQ(back.bits, c.bits);
        EXPECT_EQ(back.samples, img.samples);
        EXPECT_EQ(back.icc, img.icc);
    }
    // Only the picture is left: the temporary file went through a rename.
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path()) == std::filesystem::directory_iterator(), false);
    // Eight writes to two names must leave a.png and a.tif; a leftover temporary file would raise
    // the count.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 2);
}

TEST(ImageFiles, ReadsTiledAndSeparateTiffs)
{
    hosttest::TempDir dir;
    // Neither side is a multiple of 16, so the tiled layout has partly filled tiles at the right
    // and bottom edges.
    const int w = 21, h = 18;
    RasterImage ref = makePicture(w, h, 3, false, 16, false);
    std::vector<uint8_t> bytes(ref.samples.size() * 2);
    // Samples are copied in the machine's byte order, which is what libtiff expects from a caller
    // writing 16-bit data.
    std::memcpy(bytes.data(), ref.samples.data(), bytes.size());
    // Layout 0 is tiled and layout 1 has separate planes; both must come back as the same
    // interleaved samples.
    for (int layout = 0; layout < 2; ++layout) {
        std::string path = dir.file("layout" + std::to_string(layout) + ".tif");
        writeRawTiff(path, PHOTOMETRIC_RGB, 3, 16, SAMPLEFORMAT_UINT, layout == 0, layout == 1, bytes, w, h);
        RasterImage img = readImageFile(path);
        EXPECT_EQ(img.samples, ref.samples) << layout;
    }
}

TEST(ImageFiles, UnsupportedPicturesNameTheirCause)
{
    hosttest::TempDir dir;
    // Enough bytes for the largest case: 8 by 8 pixels with up to 4 samples of up to 4 bytes, 1024
    // in all. The float picture uses 768 of them.
    std::vector<uint8_t> bytes(8 * 8 * 4 * 4, 1);
    struct Case {
        const char* name;
        uint16_t photometric, spp, bps, format;
        const char* cause;
    } cases[] = {
        {"palette.tif", PHOTOMETRIC_PALETTE, 1, 8, SAMPLEFORMAT_UINT, "palette"},
        {"bilevel.tif", PHOTOMETRIC_MINISBLACK, 1, 1, SAMPLEFORMAT_UINT, "1-bit"},
        {"float.tif", PHOTOMETRIC_RGB, 3, 32, SAMPLEFORMAT_IEEEFP, "floating-point"},
        {"cmyk.tif", PHOTOMETRIC_SEPARATED, 4, 8, SAMPLEFORMAT_UINT, "CMYK"},
    };
    for (const Case& c : cases) {
        writeRawTiff(dir.file(c.name), c.photometric, c.spp, c.bps, c.format, false, false, bytes, 8, 8);
        EXPECT_NE(errorOf(dir.file(c.name)).find(c.cause), std::string::npos) << c.name << ": "
                                                                              << errorOf(dir.file(c.name));
    }

    // A palette PNG.
    FILE* f = std::fopen(dir.file("palette.png").c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color colours[2] = {{0, 0, 0}, {255, 255, 255}};
    // The palette must be set before png_write_info, since PNG requires it ahead of the image data
    // for this colour type.
    png_set_PLTE(png, info, colours, 2);
    png_write_info(png, info);
    png_byte row[2] = {0, 1};
    png_write_row(png, row);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the buffered bytes, so it has to come before the file is read back.
    std::fclose(f);
    EXPECT_NE(errorOf(dir.file("palette.png")).find("palette"), std::string::npos);

    // The unnamed stream is destroyed at the end of the statement, so the text is on disk before
    // the read below.
    std::ofstream(dir.file("junk.tif")) << "not a picture at all";
    EXPECT_NE(errorOf(dir.file("junk.tif")).find("not a readable TIFF"), std::string::npos);
    EXPECT_NE(errorOf(dir.file("missing.png")).find("cannot open"), std::string::npos);
}

TEST(ImageFiles, FailedWriteLeavesNothingBehind)
{
    hosttest::TempDir dir;
    RasterImage img = makePicture(4, 4, 3, false, 8, false);
    EXPECT_THROW(writeImageFile(dir.file("no/such/folder/x.png"), img, RasterImage::Format::Png),
                 std::runtime_error);
    // Left as constructed, without a size or samples being set. The folder exists this time, so
    // the refusal has to come from the picture rather than the path.
    RasterImage empty;
    EXPECT_THROW(writeImageFile(dir.file("x.png"), empty, RasterImage::Format::Png), std::runtime_error);
    EXPECT_FALSE(hosttest::exists(dir.file("x.png")));
}

// A target that is not a regular file the user may write (links followed) is
// refused before anything is written; an input that is not a regular file is
// refused before the open.
TEST(ImageFiles, SpecialTargetsAndInputsAreRefusedUntouched)
{
    hosttest::TempDir dir;
    RasterImage img = makePicture(4, 4, 3, false, 8, false);
    using specialfiles::Kind;
    // The input flag marks kinds that must be refused for reading too, with the same words.
    // Read-only files are left out of that check, because lacking write permission is a reason
    // against writing only.
    const struct Case {
        Kind kind;
        const char* why;
        bool input;
    } cases[] = {
        {Kind::Fifo, "is not a regular file", true},
        {Kind::LinkToFifo, "is not a regular file", true},
        {Kind::Device, "is not a regular file", true},
        {Kind::LinkToDevice, "is not a regular file", true},
        {Kind::Folder, "is a folder", true},
        {Kind::ReadOnly, "is read-only", false},
        {Kind::LinkToReadOnly, "is read-only", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh name per case, because what an earlier case created stays in the folder.
        const std::string p = dir.file("t" + std::to_string(n++) + ".png");
        if (!specialfiles::make(p, c.kind)) {
            std::printf("skipped: %s (device nodes need root)\n", specialfiles::name(c.kind));
            continue;
        }
        // Taken before the write and compared afterwards, so a refusal that still altered the
        // target is caught even if its message is right.
        const std::string before = specialfiles::snapshot(p);
        try {
            writeImageFile(p, img, RasterImage::Format::Png);
            // Records a failure without leaving the test, so the snapshot comparison and the
            // remaining cases still run.
            ADD_FAILURE() << specialfiles::name(c.kind) << " replaced";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), p + ": " + c.why);
        }
        EXPECT_EQ(specialfiles::snapshot(p), before) << specialfiles::name(c.kind);
        // Opening a FIFO that has no writer normally blocks, so a reader that opened first could
        // hang here instead of failing.
        if (c.input) {
            EXPECT_EQ(errorOf(p), p + ": " + c.why);
        }
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".tmp-"), std::string::npos) << e.path();
}

namespace {

// Another process exchanging the target's name with `g_swapped` at both
// places the writer's last step leaves open: the writer finds a FIFO at the
// target, and the name is swapped once more before it swaps back.
std::string g_swapped;

// Runs whenever the writer calls the hook, whatever the step. The exchange is atomic and needs
// both names to exist. The hook's parameters have no room for the second path, hence the global.
void swapAgain(fileguard::SwapStep, const char*, const char* target)
{
    renameat2(AT_FDCWD, target, AT_FDCWD, g_swapped.c_str(), RENAME_EXCHANGE);
}

} // namespace

// The writer refuses the changed target and removes nothing that is not its
// own file: the original survives under the temporary name, and the
// message says where.
TEST(ImageFiles, SwapBackRaceKeepsTheOriginal)
{
    hosttest::TempDir dir;
    RasterImage img = makePicture(4, 4, 3, false, 8, false);
    const std::string out = dir.file("out.png");
    g_swapped = dir.file("fifo");
    { std::ofstream(out) << "original"; }
    // The exchange fails unless this name exists. Checking it before the hook is installed means
    // an early return leaves no hook behind.
    ASSERT_TRUE(specialfiles::make(g_swapped, specialfiles::Kind::Fifo));
    fileguard::setSwapHook(swapAgain);
    std::string error;
    try {
        // The original starts at out.png and the FIFO at g_swapped. The first hook call exchanges
        // them, so the writer's own exchange puts the new picture at out.png and the FIFO under
        // the temporary name. The second call moves the picture to g_swapped and the original back
        // to out.png. The writer's swap back then leaves the FIFO at out.png and the original
        // under the temporary name, which the checks below confirm.
        writeImageFile(out, img, RasterImage::Format::Png);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    // The hook outlives the test, so leaving it set would exchange names during the writes of
    // later tests.
    fileguard::setSwapHook(nullptr);
    EXPECT_NE(error.find(out + ": is not a regular file; another file now stands at " + out + ".tmp-"),
              std::string::npos) << error;
    // The test does not know what follows ".tmp-" in the name, so it looks for the file by that
    // part.
    std::string keptAt;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().string().find(".tmp-") != std::string::npos)
            keptAt = e.path().string();
    ASSERT_NE(keptAt, "") << "the original is gone";
    std::ifstream kept(keptAt);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "original");
    EXPECT_EQ(readImageFile(g_swapped).width, 4) << "the new picture is where the racer put it";
}

// Tile sizes are checked against the picture and a cap before any
// allocation; a damaged profile tag or one over 16 MiB refuses the file.
TEST(ImageFiles, CraftedTileSizesAndProfileTags)
{
    hosttest::TempDir dir;
    auto tiles = [](uint32_t w, uint32_t tw, uint32_t th) {
        craftedtiff::Directory s;
        s.width = s.height = w;
        s.tileWidth = tw;
        s.tileHeight = th;
        return s;
    };
    // The first argument is how many bytes are there, the second the length the tag claims.
    // icc(100) thus claims 1000 bytes but holds 100, a truncated profile.
    auto icc = [](uint32_t present, uint32_t count = 1000) {
        craftedtiff::Directory s;
        s.iccCount = count;
        s.iccPresent = present;
        return s;
    };
    const uint32_t mib16 = 16u << 20;
    // Here the tag is consistent, with 588 bytes claimed and present, and only the size declared
    // inside the profile disagrees.
    craftedtiff::Directory shorts, claiming = icc(588, 588);
    claiming.iccDeclares = 1000000;
    // 500 values of TIFF type 3, 16-bit shorts, make exactly the 1000 bytes present, so the type
    // alone is what gets this profile refused.
    shorts.iccCount = 500;
    shorts.iccPresent = 1000;
    shorts.iccType = 3;
    // A side of 40 rounded up to a multiple of 16 is 48, which reads, while 64 is refused.
    // Likewise 8200 rounds up to 8208, so that tile suits its picture and only the cap can refuse
    // it. The profile cases sit on both sides of the limit: 16777216 bytes read and one more does
    // not.
    const struct Case {
        const char* what;
        craftedtiff::Directory dir;
        const char* why;  // empty: reads
    } cases[] = {
        {"tile 48 on 40", tiles(40, 48, 48), ""},
        {"tile 64x48 on 40", tiles(40, 64, 48), "tile size not supported"},
        {"tile 2^30 squared", tiles(40, 1u << 30, 1u << 30), "tile size not supported"},
        {"tile 32768 squared", tiles(40, 32768, 32768), "tile size not supported"},
        {"over the cap", tiles(8200, 8208, 8208), "tile size not supported"},
        {"whole profile", icc(1000), ""},
        {"truncated profile", icc(100), "the colour profile is damaged"},
        {"profile of shorts", shorts, "the colour profile is damaged"},
        // The application's own cap, with its words.
        {"profile of 16 MiB", icc(mib16, mib16), ""},
        {"profile of 16 MiB + 1", icc(mib16 + 1, mib16 + 1), "colour profile larger than 16 MiB"},
        {"profile of 20 MiB", icc(20u << 20, 20u << 20), "colour profile larger than 16 MiB"},
        {"profile declaring more than it holds", claiming,
         "the colour profile is damaged: the profile says it has 1000000 bytes but holds 588"},
    };
    const std::string p = dir.file("crafted.tif");
    for (const Case& c : cases) {
        craftedtiff::write(p, c.dir);
        // The whole message is compared, not a part of it. An empty reason expects an empty
        // string, meaning the file was read.
        EXPECT_EQ(errorOf(p), *c.why ? p + ": " + c.why : std::string()) << c.what;
    }
    // errorOf drops the picture it reads, so the profile's length needs a read of its own.
    craftedtiff::write(p, icc(1000));
    EXPECT_EQ(readImageFile(p).icc.size(), 1000u);
}

TEST(EditorScale, SixteenBitFileSamplesRoundTrip)
{
    int worst = 0;
    // The counter is wider than the samples: a uint16_t would wrap from 65535 to 0 and never end
    // the loop.
    for (uint32_t s = 0; s < 65536; ++s) {
        uint16_t e = editorFrom16(static_cast<uint16_t>(s));
        ASSERT_LE(e, 32768);
        int d = std::abs(static_cast<int>(fileFrom16(e)) - static_cast<int>(s));
        worst = std::max(worst, d);
    }
    // 65536 file values share 32769 editor values, so the trip cannot be exact; being off by one
    // step is the most allowed.
    EXPECT_LE(worst, 1);
    // Both ends must map exactly, so black and full white survive. The middle shows the rounding:
    // 16384 * 65535 / 32768 is 32767.5, which goes up to 32768.
    EXPECT_EQ(editorFrom16(0), 0);
    EXPECT_EQ(editorFrom16(65535), 32768);
    EXPECT_EQ(fileFrom16(32768), 65535);
    EXPECT_EQ(fileFrom16(16384), 32768);
}

// The name of a damaged PNG profile comes from the file: shown with control
// bytes and bytes that are no UTF-8 escaped, on one line.
TEST(ImageFiles, DamagedProfileNameIsShownEscaped)
{
    hosttest::TempDir dir;
    const std::string p = dir.file("named.png");
    // A newline and an escape byte become visible \x0A and \x1B. A lone 0xE9 is not UTF-8 and is
    // escaped, while the pair 0xC3 0xA9 is a valid character and stays as it is.
    const struct Case {
        std::string keyword, shown;
    } cases[] = {
        {"Evil\n\x1b[2J", "Evil\\x0A\\x1B[2J"},
        {"Caf\xe9 \xff\xfe", "Caf\\xE9 \\xFF\\xFE"},
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        craftedprofiles::Chunk chunk{"iCCP", craftedprofiles::iccpData(c.keyword, craftedprofiles::srgbProfile())};
        // The wrong checksum brings about the message that quotes the profile's name.
        chunk.badCrc = true;
        craftedprofiles::writePng(p, false, {chunk});
        EXPECT_EQ(errorOf(p), p + ": the colour profile \"" + c.shown + "\" is damaged: its checksum does not match")
            << c.shown;
    }
}
