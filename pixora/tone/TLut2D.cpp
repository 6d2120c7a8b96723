/*
 * Allocates the tables on construction and frees them on destruction.
 */
#include "pixora/tone/TLut2D.h"

#include "pixora/tone/tablememory.h"

#include <algorithm>

TLut2D::TLut2D(int n)
    : m_nLut(n), m_lut2D_p()
{
    try {
        for (int t = 0; t < std::min(n, 16); ++t)
            m_lut2D_p[t] = static_cast<unsigned short*>(allocTable(65536 * sizeof(unsigned short)));
    } catch (...) {
        // The destructor does not run when a constructor throws, so the tables made so far are
        // released here.
        for (unsigned short* t : m_lut2D_p)
            freeTable(t);
        throw;
    }
}

TLut2D::~TLut2D()
{
    for (unsigned short*& t : m_lut2D_p) {
        freeTable(t);
        t = nullptr;
    }
}

void TLut2D::apply(const cv::Mat&, cv::Mat&, cv::Mat&) {}

void TLut2D::computeLUT() {}
