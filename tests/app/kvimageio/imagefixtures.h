/*
 * The writers build TIFF, PNG and JPEG files by asking a callback for the sample at a column, row
 * and channel, so a test can use the same callback to work out what it should find later. The
 * readers go the other way, from a path to layout fields, stored tables and profiles, or a single
 * TIFF sample. No state is kept between calls: a function opens the path, does its work and closes
 * it again, so a file is complete on disk once its writer returns.
 */
#pragma once
// Small image files written and inspected with the codec libraries
// themselves, independent of the library under test.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

using SampleFn = std::function<uint16_t(int x, int y, int c)>;

// The defaults give a 16 by 12 RGB image in interleaved strips. `bits` has to be 8 or 16, as
// samples are stored as whole bytes or `uint16_t`.
struct TiffLayout {
    int width = 16, height = 12, bits = 8, spp = 3;
    bool planar = false, tiled = false;
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t compression = COMPRESSION_LZW;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    // Empty means that no profile tag is written.
    std::vector<unsigned char> icc;
};

// The order of the calls to `f` depends on the layout (separate planes are filled one after
// another), so `f` should depend on its arguments alone.
inline void writeTiff(const std::string& path, const TiffLayout& s, const SampleFn& f)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(s.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(s.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(s.bits));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(s.spp));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    // Channels the photometric itself accounts for; one beyond them, such as the fourth of an RGB
    // image, has to be declared as an extra sample and is marked as unassociated alpha.
    const int colour = s.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    if (s.spp > colour) {
        uint16_t type = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &type);
    }
    if (!s.icc.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(s.icc.size()), s.icc.data());
    const int bps = s.bits / 8;
    // With three samples, separate planes mean 3 passes of 1 sample per pixel, interleaved ones 1
    // pass of 3.
    const int planes = s.planar ? s.spp : 1, perPixel = s.planar ? 1 : s.spp;
    // Fills a w by h block whose top left pixel is (x0, y0) in the image; `stride` is the length
    // of a buffer row in bytes. Positions past the image's edge become 0 without asking `f`.
    auto fill = [&](unsigned char* buf, int x0, int y0, int w, int h, int stride, int plane) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < perPixel; ++k) {
                    const int c = s.planar ? plane : k;
                    const uint16_t v = (x0 + x < s.width && y0 + y < s.height) ? f(x0 + x, y0 + y, c) : 0;
                    // For 16-bit interleaved RGB, channel 1 of pixel 2 in a row starts at byte (2
                    // * 3 + 1) * 2 = 14.
                    unsigned char* p = buf + size_t(y) * stride + (size_t(x) * perPixel + k) * bps;
                    if (bps == 1)
                        *p = uint8_t(v);
                    else
                        *reinterpret_cast<uint16_t*>(p) = v;
                }
    };
    if (s.tiled) {
        // TIFF wants tile sides in multiples of 16. The default height of 12 leaves rows 12 to 15
        // of the tile as padding.
        const int tw = 16, th = 16;
        TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
        TIFFSetField(t, TIFFTAG_TILELENGTH, th);
        std::vector<unsigned char> buf(size_t(tw) * th * perPixel * bps);
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < s.height; y += th)
                for (int x = 0; x < s.width; x += tw) {
                    fill(buf.data(), x, y, tw, th, tw * perPixel * bps, p);
                    TIFFWriteTile(t, buf.data(), uint32_t(x), uint32_t(y), 0, uint16_t(p));
                }
    } else {
        // Five rows do not divide the default height: 12 rows make strips of 5, 5 and 2, so a
        // short last strip is covered too.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
        std::vector<unsigned char> row(size_t(s.width) * perPixel * bps);
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < s.height; ++y) {
                // The stride may be 0 because a single row is filled and it is multiplied by y =
                // 0.
                fill(row.data(), 0, y, s.width, 1, 0, p);
                TIFFWriteScanline(t, row.data(), uint32_t(y), uint16_t(p));
            }
    }
    TIFFClose(t);
}

struct TiffFields {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, spp = 0, planar = 0, compression = 0, photometric = 0;
    bool tiled = false;
    std::vector<unsigned char> icc;
};

// A file that cannot be opened gives the zeroed defaults. The defaulted getter fills in the
// standard's value for an absent tag, such as 1 sample per pixel; width, height and photometric
// stay 0 instead.
inline TiffFields readTiffFields(const std::string& path)
{
    TiffFields r;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return r;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &r.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &r.height);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &r.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &r.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &r.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &r.compression);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &r.photometric);
    r.tiled = TIFFIsTiled(t);
    uint32_t n = 0;
    void* icc = nullptr;
    // The profile's bytes belong to the open handle, so they are copied before it is closed.
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &n, &icc))
        r.icc.assign(static_cast<unsigned char*>(icc), static_cast<unsigned char*>(icc) + n);
    TIFFClose(t);
    return r;
}

// One raw sample of an 8- or 16-bit TIFF in any of its layouts.
inline uint16_t readTiffSample(const std::string& path, int x, int y, int c)
{
    TIFF* t = TIFFOpen(path.c_str(), "r");
    uint16_t bits = 0, spp = 0, planar = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    const bool sep = planar == PLANARCONFIG_SEPARATE;
    const int perPixel = sep ? 1 : spp, bps = bits / 8;
    std::vector<unsigned char> buf;
    size_t at = 0;
    if (TIFFIsTiled(t)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
        buf.resize(size_t(TIFFTileSize(t)));
        TIFFReadTile(t, buf.data(), uint32_t(x), uint32_t(y), 0, uint16_t(sep ? c : 0));
        // Counted in samples, not bytes: for x = 18, y = 3, c = 1 in 16-wide interleaved RGB
        // tiles, (3 * 16 + 2) * 3 + 1 = 151. With separate planes the read has already picked the
        // channel, and the index is 50.
        at = (size_t(y % th) * tw + size_t(x % tw)) * perPixel + (sep ? 0 : c);
    } else {
        buf.resize(size_t(TIFFScanlineSize(t)));
        TIFFReadScanline(t, buf.data(), uint32_t(y), uint16_t(sep ? c : 0));
        at = size_t(x) * perPixel + (sep ? 0 : c);
    }
    TIFFClose(t);
    return bps == 1 ? buf[at] : reinterpret_cast<const uint16_t*>(buf.data())[at];
}

// Writes a PNG of the given colour type from 8- or 16-bit samples.
inline void writePng(const std::string& path, int w, int h, int bits, int colorType, const SampleFn& f,
                     const char* textKey = nullptr, const char* text = nullptr)
{
    FILE* fp = std::fopen(path.c_str(), "wb");
    // Without handlers or a setjmp, an error inside libpng ends the program.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), bits, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // For a palette image `f` returns indexes into these four colours, so its values must stay
    // within 0 to 3.
    png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 99, 199}};
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette, 4);
    png_text t;
    // The text has to be set before the info is written to land ahead of the pixels; `text` must
    // not be null when a key is given.
    if (textKey) {
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        t.key = const_cast<char*>(textKey);
        t.text = const_cast<char*>(text);
        t.text_length = std::string(text).size();
        png_set_text(png, info, &t, 1);
    }
    png_write_info(png, info);
    // PNG stores 16-bit samples high byte first, while the rows below hold them in the order of a
    // little-endian host.
    if (bits == 16)
        png_set_swap(png);
    const int ch = png_get_channels(png, info);
    std::vector<unsigned char> row(size_t(w) * ch * bits / 8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c) {
                if (bits == 16)
                    reinterpret_cast<uint16_t*>(row.data())[x * ch + c] = f(x, y, c);
                else
                    row[size_t(x) * ch + c] = uint8_t(f(x, y, c));
            }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
}

// Writes a JPEG with the given markers and profile.
inline void writeJpeg(const std::string& path, int w, int h, int components, const SampleFn& f,
                      const std::vector<std::pair<int, std::vector<unsigned char>>>& markers,
                      const std::vector<unsigned char>& icc, int quality = 90)
{
    FILE* fp = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, fp);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = components;
    // Set before the defaults, which choose the file's own colour space from it.
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    // Markers and profile are accepted only between the start of compression and the first
    // scanline.
    for (const auto& m : markers)
        jpeg_write_marker(&c, m.first, m.second.data(), unsigned(m.second.size()));
    if (!icc.empty())
        jpeg_write_icc_profile(&c, icc.data(), unsigned(icc.size()));
    std::vector<unsigned char> row(size_t(w) * components);
    // The library advances `next_scanline` with the row it takes, which is what ends this loop.
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < components; ++k)
                row[size_t(x) * components + k] = uint8_t(f(x, int(c.next_scanline), k));
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(fp);
}

struct JpegFacts {
    int components = 0;
    std::vector<int> quant;  // the luma and chroma tables, in natural order
    std::vector<std::pair<int, std::vector<unsigned char>>> markers;
    std::vector<unsigned char> icc;
};

// Reads the header only, without decoding pixels. A path that cannot be opened gives empty facts,
// but a file libjpeg rejects ends the program through its standard error handler.
inline JpegFacts readJpegFacts(const std::string& path)
{
    JpegFacts r;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp)
        return r;
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, fp);
    // Asked for before the header is read, or the markers would be skipped; the profile is also
    // put together from the saved APP2 ones.
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(&d, JPEG_APP0 + m, 0xFFFF);
    jpeg_read_header(&d, TRUE);
    r.components = d.num_components;
    // A table adds 64 entries, so a file with one table gives 64 and one with both gives 128.
    for (int i = 0; i < 2 && d.quant_tbl_ptrs[i]; ++i)
        r.quant.insert(r.quant.end(), d.quant_tbl_ptrs[i]->quantval, d.quant_tbl_ptrs[i]->quantval + 64);
    // Profile chunks and the JFIF marker show up here too, next to those a test passed in.
    for (jpeg_saved_marker_ptr m = d.marker_list; m; m = m->next)
        r.markers.emplace_back(m->marker, std::vector<unsigned char>(m->data, m->data + m->data_length));
    JOCTET* icc = nullptr;
    unsigned n = 0;
    if (jpeg_read_icc_profile(&d, &icc, &n)) {
        r.icc.assign(icc, icc + n);
        // The library hands over a malloc'd buffer that the caller must free.
        free(icc);
    }
    jpeg_destroy_decompress(&d);
    std::fclose(fp);
    return r;
}
