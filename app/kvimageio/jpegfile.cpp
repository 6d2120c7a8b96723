/*
 * Reads and writes JPEG files through libjpeg, carrying quality, sampling, markers and profile
 * from load to save in the ImageFile. loadJpeg() and saveJpeg() own the libjpeg struct, the error
 * state and the row buffer, and leave the work to decode() and encode(). A libjpeg error jumps
 * back into those two by longjmp and comes out as a returned text, which the outer function throws
 * after destroying the struct. C++ exceptions take the catch path to the same cleanup.
 */
#include "app/kvimageio/jpegfile.h"

#include "app/codecrules/iccdescription.h"
#include "app/kvimageio/failuretext.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// `mgr` must stay the first member: libjpeg hands back a pointer to it, which the callbacks cast
// to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    bool truncated;
    int err;                    // errno when the error was a failed write
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this does not return. It lands in the setjmp of decode() or encode(),
// whichever is running, with the message already formatted.
void errorExit(j_common_ptr c)
{
    JpegError* e = reinterpret_cast<JpegError*>(c->err);
    // libjpeg's own text for a failed write guesses "out of disk space?".
    e->err = c->err->msg_code == JERR_FILE_WRITE ? (errno ? errno : EIO) : 0;
    c->err->format_message(c, e->message);
    longjmp(e->jump, 1);
}

// Warnings are quiet; a premature end of the data is an error here, where
// libjpeg would fill the rest with gray.
void emitMessage(j_common_ptr c, int level)
{
    // Only a flag is set, because libjpeg carries on after a warning; decode() looks at it after
    // each batch of rows.
    JpegError* e = reinterpret_cast<JpegError*>(c->err);
    if (level < 0 && (c->err->msg_code == JWRN_JPEG_EOF || c->err->msg_code == JWRN_HIT_MARKER))
        e->truncated = true;
}

void installErrors(JpegError& err)
{
    // Fills in the whole manager, so the two callbacks of our own have to be set after it.
    jpeg_std_error(&err.mgr);
    err.mgr.error_exit = errorExit;
    err.mgr.emit_message = emitMessage;
    err.truncated = false;
    err.err = 0;
    err.message[0] = 0;
}

// Row by row, not in zigzag order, which is how libjpeg keeps quantval.
const int kStdLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                          14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                          18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                          49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

const int kStdChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                            24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                            99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                            99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Whether `t` is the standard table `base` as libjpeg scales it for a
// quality (a percentage, each entry rounded and kept within 1..255).
bool scaledTable(const JQUANT_TBL* t, const int* base, int scale)
{
    for (int i = 0; i < 64; ++i) {
        // For quality 95 the scale is 10, so a base of 16 becomes (160 + 50) / 100 = 2. At quality
        // 1 the scale is 5000 and the same entry, 800, is cut to 255.
        const int v = std::min(255, std::max(1, (base[i] * scale + 50) / 100));
        if (t->quantval[i] != v)
            return false;
    }
    return true;
}

// The IJG quality of these tables: the one that makes them exactly when
// there is one (quality 100 makes every entry 1, which the estimate below
// reads as 99), else the nearest by the luma table's sum.
int estimateQuality(const JQUANT_TBL* luma, const JQUANT_TBL* chroma)
{
    if (!luma)
        return 95;
    for (int q = 100; q >= 1; --q) {
        // The scale libjpeg itself derives from a quality: 75 gives 50, 25 gives 200. An exact
        // match therefore lets jpeg_set_quality() in encode() make the same tables again.
        const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
        if (scaledTable(luma, kStdLuma, scale) && (!chroma || scaledTable(chroma, kStdChroma, scale)))
            return q;
    }
    long sum = 0, ref = 0;
    for (int i = 0; i < 64; ++i) {
        sum += luma->quantval[i];
        ref += kStdLuma[i];
    }
    // The luma sum against the standard table's 3688, in percent: a sum of 1844 gives 50 and
    // quality 75, 7376 gives 200 and quality 25. An all-zero table gives 0 and takes the first
    // branch, so nothing is divided by zero.
    const double scale = 100.0 * sum / ref;
    int q = scale <= 100 ? int((200 - scale) / 2 + 0.5) : int(5000 / scale + 0.5);
    return q < 1 ? 1 : q > 100 ? 100 : q;
}

bool iccPart(jpeg_saved_marker_ptr m)
{
    // Twelve bytes take in the NUL after the name. The two number bytes that follow are not
    // checked here but in assembleProfile().
    return m->marker == JPEG_APP0 + 2 && m->data_length >= 12 && std::memcmp(m->data, "ICC_PROFILE", 12) == 0;
}

// The ICC profile from its APP2 parts ("ICC_PROFILE", NUL, part number from
// 1, number of parts, bytes), put together by number; why the set is not
// whole, or empty; `tooLarge` set for one over the cap. A set that is not
// whole cannot be mended by guessing.
std::string assembleProfile(jpeg_saved_marker_ptr list, std::vector<unsigned char>& icc, bool& tooLarge)
{
    std::vector<jpeg_saved_marker_ptr> parts;
    int count = -1;
    for (jpeg_saved_marker_ptr m = list; m; m = m->next) {
        if (!iccPart(m))
            continue;
        if (m->data_length < 14)
            return "a part has no number";
        const int number = m->data[12], n = m->data[13];
        if (n == 0)
            return "a part gives the number of parts as 0";
        if (count < 0) {
            count = n;
            // One slot for each announced part, filled by number, so parts stored in the order 2,
            // 1, 3 still join up as 1, 2, 3. An empty slot afterwards is a missing part.
            parts.assign(size_t(n), nullptr);
        } else if (n != count) {
            return "the parts disagree on their number (" + std::to_string(count) + " and " + std::to_string(n) + ")";
        }
        if (number == 0 || number > count)
            return "part " + std::to_string(number) + " of " + std::to_string(count) + " is out of range";
        if (parts[size_t(number - 1)])
            return "part " + std::to_string(number) + " comes twice";
        parts[size_t(number - 1)] = m;
    }
    for (size_t i = 0; i < parts.size(); ++i)
        if (!parts[i])
            return "part " + std::to_string(i + 1) + " of " + std::to_string(count) + " is missing";
    // The first 14 bytes of a part are the name, NUL and two numbers; the rest is profile data.
    for (jpeg_saved_marker_ptr m : parts)
        icc.insert(icc.end(), m->data + 14, m->data + m->data_length);
    tooLarge = icc.size() > size_t(kMaxIccBytes);
    // No parts at all means a file without a profile, which is no damage. One over the cap is
    // reported through `tooLarge` alone.
    return parts.empty() || tooLarge ? std::string() : iccdescription::sizeProblem(icc.data(), icc.size());
}

// Saving without it would lose the profile for good: a set that is not
// whole refuses the file. Null, or the text to throw.
const char* readProfile(jpeg_saved_marker_ptr list, ImageFile& file)
{
    bool tooLarge = false;
    const std::string damage = assembleProfile(list, file.icc, tooLarge);
    // The text is put together at run time and thrown later, so it needs a lasting copy; the fixed
    // texts do not.
    if (!damage.empty())
        return lastingText("kvImageLoad: the colour profile in the JPEG file is damaged: " + damage);
    if (tooLarge)
        return "kvImageLoad: colour profile larger than 16 MiB";
    return nullptr;
}

// 0 fine, else the text to throw. Only plain data lives across setjmp.
const char* decode(FILE* in, ImageFile& file, PixelSink& sink, jpeg_decompress_struct& cinfo, JpegError& err,
                   std::vector<unsigned char>& row)
{
    // Every libjpeg error below comes back here. A longjmp runs no destructors, which is why the
    // row vector is the caller's and no local with a destructor may be alive across a libjpeg
    // call.
    if (setjmp(err.jump))
        return "kvImageLoad: corrupt or truncated JPEG file";
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    // Has to come before jpeg_read_header(), which reads past these markers and would drop them.
    // The limit 0xFFFF keeps each one whole.
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(&cinfo, JPEG_APP0 + m, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.num_components != 1 && cinfo.num_components != 3)
        return "kvImageLoad: CMYK JPEG images are not supported";
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
        return "kvImageLoad: CMYK JPEG images are not supported";
    // Comes before the casts to int below, which hold any size that passes.
    PixelSink::checkSize(cinfo.image_width, cinfo.image_height, 8);

    file.format = FileFormat::Jpeg;
    file.width = int(cinfo.image_width);
    file.height = int(cinfo.image_height);
    file.bits = 8;
    file.gray = cinfo.num_components == 1;
    file.alpha = false;
    // The tables are already there after the header. A gray file has no chroma, so only its luma
    // table is compared.
    file.quality = estimateQuality(cinfo.quant_tbl_ptrs[0], file.gray ? nullptr : cinfo.quant_tbl_ptrs[1]);
    file.progressive = cinfo.progressive_mode;
    file.jfif = cinfo.saw_JFIF_marker;
    file.densityUnit = cinfo.density_unit;
    file.xDensity = cinfo.X_density;
    file.yDensity = cinfo.Y_density;
    if (!file.gray) {
        file.hSamp = cinfo.comp_info[0].h_samp_factor;
        file.vSamp = cinfo.comp_info[0].v_samp_factor;
    }
    if (const char* problem = readProfile(cinfo.marker_list, file))
        return problem;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        const bool iccMarker = iccPart(m);
        const bool jfifMarker = m->marker == JPEG_APP0 && m->data_length >= 5
                                && std::memcmp(m->data, "JFIF", 5) == 0;
        const bool adobeMarker = m->marker == JPEG_APP0 + 14 && m->data_length >= 5
                                 && std::memcmp(m->data, "Adobe", 5) == 0;
        // These three are left out of the copied markers: encode() writes the profile from
        // file.icc and the JFIF header from its own fields, so a copy would appear twice. An Adobe
        // marker describes the colour transform of the old data, which need not be that of the
        // new.
        if (!iccMarker && !jfifMarker && !adobeMarker)
            file.markers.emplace_back(m->marker, std::vector<unsigned char>(m->data, m->data + m->data_length));
    }

    // Must be set before jpeg_start_decompress(), which fixes the output conversion. For colour
    // files it makes the rows match the buffer's R, G, B order.
    cinfo.out_color_space = file.gray ? JCS_GRAYSCALE : JCS_RGB;
    sink.begin(file);
    jpeg_start_decompress(&cinfo);
    if (file.gray)
        row.resize(cinfo.output_width);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = int(cinfo.output_scanline);
        if (file.gray) {
            JSAMPROW r = row.data();
            jpeg_read_scanlines(&cinfo, &r, 1);
            sink.put(y, 0, file.width, r, 0, 1);
        } else {
            // Straight into the record's buffer.
            JSAMPROW rows[8];
            // The last batch may be short: with 20 rows and y at 16, n is 4. libjpeg may also
            // deliver fewer rows than asked; the loop goes by output_scanline, so the rest is
            // asked for again.
            const int n = std::min<int>(8, int(cinfo.output_height) - y);
            for (int i = 0; i < n; ++i)
                rows[i] = sink.row8(y + i);
            jpeg_read_scanlines(&cinfo, rows, JDIMENSION(n));
        }
        if (err.truncated)
            return "kvImageLoad: corrupt or truncated JPEG file";
    }
    jpeg_finish_decompress(&cinfo);
    // Finishing reads on to the end marker, so the flag can still be raised after the last row.
    if (err.truncated)
        return "kvImageLoad: corrupt or truncated JPEG file";
    return nullptr;
}

const char* encode(FILE* out, const ImageFile& file, const PixelSource& src, jpeg_compress_struct& cinfo,
                   JpegError& err, std::vector<unsigned char>& row)
{
    if (setjmp(err.jump)) {
        const char* what = "kvImageSave: writing the JPEG file failed";
        // A non-zero err.err marks a failed write and gives the system's reason; for other errors
        // libjpeg's own message is used.
        return err.err ? ioFailure(what, err.err) : failureText(what, err.message);
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(file.width);
    cinfo.image_height = JDIMENSION(file.height);
    cinfo.input_components = file.gray ? 1 : 3;
    cinfo.in_color_space = file.gray ? JCS_GRAYSCALE : JCS_RGB;
    // Needs in_color_space and resets quality, density and sampling, so the file's own values have
    // to follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, file.quality, TRUE);
    cinfo.write_JFIF_header = file.jfif ? TRUE : FALSE;
    cinfo.density_unit = UINT8(file.densityUnit);
    cinfo.X_density = UINT16(file.xDensity);
    cinfo.Y_density = UINT16(file.yDensity);
    // JPEG allows sampling factors of 1 to 4; with others the defaults stay. Only luma is set, as
    // chroma stays at 1x1 from the defaults.
    if (!file.gray && file.hSamp >= 1 && file.hSamp <= 4 && file.vSamp >= 1 && file.vSamp <= 4) {
        cinfo.comp_info[0].h_samp_factor = file.hSamp;
        cinfo.comp_info[0].v_samp_factor = file.vSamp;
    }
    if (file.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // Markers can be written only after jpeg_start_compress(), which puts out the JFIF header, and
    // before the first row.
    for (const auto& m : file.markers)
        jpeg_write_marker(&cinfo, m.first, m.second.data(), unsigned(m.second.size()));
    if (!file.icc.empty())
        jpeg_write_icc_profile(&cinfo, file.icc.data(), unsigned(file.icc.size()));
    row.resize(size_t(file.width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        JSAMPROW r;
        if (file.gray) {
            src.get(y, 0, file.width, row.data(), 0, 1);
            r = row.data();
        } else {
            // libjpeg takes non-const rows but only reads them here, so colour rows go out without
            // a copy.
            r = const_cast<JSAMPROW>(src.row8(y));
        }
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    // Writes and flushes what is still buffered, so a full disk may show only now, through the
    // setjmp branch above.
    jpeg_finish_compress(&cinfo);
    return nullptr;
}

} // namespace

void loadJpeg(FILE* in, ImageFile& file, PixelSink& sink)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    std::vector<unsigned char> row;
    // Zeroed so that destroying is harmless even when creating the decompressor fails. The error
    // manager must be in place before that call, since it can already report an error.
    std::memset(&cinfo, 0, sizeof cinfo);
    installErrors(err);
    cinfo.err = &err.mgr;
    const char* failure = nullptr;
    try {
        failure = decode(in, file, sink, cinfo, err, row);
    } catch (...) {
        // Reached when sink.begin() refuses the image or memory runs out; libjpeg's own
        // allocations would otherwise leak.
        jpeg_destroy_decompress(&cinfo);
        throw;
    }
    jpeg_destroy_decompress(&cinfo);
    if (failure)
        throw failure;
}

// Same order as loadJpeg(): error manager first, then the work, then destroy, then throw. `out` is
// not closed here, so that stays with the caller.
void saveJpeg(FILE* out, const ImageFile& file, const PixelSource& src)
{
    jpeg_compress_struct cinfo;
    JpegError err;
    std::vector<unsigned char> row;
    std::memset(&cinfo, 0, sizeof cinfo);
    installErrors(err);
    cinfo.err = &err.mgr;
    const char* failure = nullptr;
    try {
        failure = encode(out, file, src, cinfo, err, row);
    } catch (...) {
        jpeg_destroy_compress(&cinfo);
        throw;
    }
    jpeg_destroy_compress(&cinfo);
    if (failure)
        throw failure;
}
