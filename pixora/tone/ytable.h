#pragma once
// Shared steps of the Y and chroma tables: the luminance grid of 4096 samples
// at Y = 16 i is up-sampled linearly (square-pixel centres, replicated border)
// into 65536 entries, and a luminance table is applied with a palette look-up.
#include <opencv2/core.hpp>

#include <cstdint>

// Scratch for the 4096 grid samples, kept per calling thread.
uint16_t* lumaGridSamples();
// table[x] takes the grid near Y = x - 7.5; the top 8 entries that of 65520.
void upsampleLumaGrid(const uint16_t* samples, uint16_t* table);
// outY = table[inY] with the luminance texts of the Y tables; outY keeps its
// data when it already has inY's rows, columns and type.
void applyLumaTable(const uint16_t* table, const cv::Mat& inY, cv::Mat& outY);
