#pragma once
#include "pixora/smoothing/hugepagevector.h"

// Fill-reducing orders for the matrices of five-point stencils on an image
// grid: node k is the pixel at x = k % width, y = k / width.
namespace gridordering {

// The width of the grid whose five-point pattern holds the upper triangle
// given in compressed rows (1-based, columns ascending, as the sparse solver
// takes it): every row k starts with its diagonal and otherwise holds only
// columns k+1 and k+width. A band of columns k and k+1 only is one image
// row, width n. 0 when there is no such width.
int detectWidth(int n, const int* ia, const int* ja);

// True for the link k -> k+1 from the end of one image row to the start of
// the next: not a neighbour on the grid (0-based indices).
inline bool isWrapLink(int k, int column, int width)
{
    return column == k + 1 && column % width == 0;
}

// Nested dissection of a width x height grid: the order in which to
// eliminate the nodes (element i is the node eliminated i-th). On a
// five-point grid every line of pixels separates: rows and columns, and also
// diagonals (x + y or x - y constant), which enclose twice the area for the
// same length, so the regions of the inner levels become diamonds. Each
// region is cut by the shortest such line that leaves both sides balanced
// and is then ordered side, side, line, down to regions of at most
// leafNodes pixels.
HugePageVector<int> dissect(int width, int height, int leafNodes);

} // namespace gridordering
