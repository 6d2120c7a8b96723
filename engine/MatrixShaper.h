#pragma once
// A 16-bit RGB transform between two matrix-shaper profiles, evaluated as
// what it is: three input curves, a 3x3 matrix, three inverse output curves.
// Little CMS gives these transforms exactly only without its optimisation
// (its precalculated table moves saturated colours by up to 30 levels of 8
// bits), and then evaluates every curve per sample, about ten times slower.
// Here the input curves are tables, the matrix is taken from Little CMS's
// own transform and each output code is found among the curve's 65536
// thresholds. Built only when it agrees with Little CMS's unoptimised
// transform over a lattice of colours (within a few 16-bit codes: both
// compute in single precision).
#include <cstdint>
#include <memory>
#include <vector>

class MatrixShaper {
public:
    // from and to are Little CMS profiles (cmsHPROFILE), reference the
    // unoptimised 16-bit RGB transform between them, with the same intent.
    // Null when the profiles are not RGB matrix-shapers or the result would
    // differ from the reference.
    static std::unique_ptr<MatrixShaper> build(void* from, void* to, void* reference, int intent);

    // In place over three planes of height rows of width samples, rows
    // stride bytes apart (0: packed), rows in parallel. Host samples go in
    // as 2 x min(v, 32767) when hostIn, results come out halved when hostOut.
    void applyPlanes(unsigned short** planes, int stride, int width, int height, bool hostIn, bool hostOut) const;

    // n working codes per channel in, host samples out, both carried past
    // their ranges instead of clipped: a code below 0 or above 65535 (a
    // colour an edit moved out of the working space) and a linear value
    // below 0 or above 1 (a colour outside the picture's gamut) continue
    // their curves point-symmetrically. A composer taking the difference
    // of two such renders sees a change that stays continuous where one of
    // them leaves a gamut.
    void toHostExtended(const int* const* in, int* const* out, int n) const;

    // n interleaved 16-bit RGB pixels, in may be out.
    void apply(const uint16_t* in, uint16_t* out, int n) const;

private:
    MatrixShaper() = default;
    uint16_t encode(int channel, float linear) const;
    // Codes past 0 and 65535 for linear values past the curve's ends, and
    // the inverse for the input curves.
    int encodeExtended(int channel, float linear) const;
    float decodeExtended(int channel, int code) const;
    void pixel(uint16_t r, uint16_t g, uint16_t b, uint16_t* out) const;

    static const int kBuckets = 1 << 16;
    std::vector<float> m_in[3];       // 65536 linear values per input code
    float m_matrix[9] = {};
    std::vector<float> m_threshold[3]; // linear value where code k + 1 begins
    std::vector<uint16_t> m_bucket[3]; // first code of each linear bucket
};
