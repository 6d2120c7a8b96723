#pragma once
// Element-wise operations on flat float arrays of `len` elements. The two-
// operand forms allow dst to be one of the sources.

namespace prim {

void vSet(float value, float* dst, int len);               // dst = value
void vDivI(const float* src, float* srcDst, int len);      // srcDst = srcDst / src
void vDiv(const float* a, const float* b, float* dst, int len);  // dst = a / b
void vSub(const float* a, const float* b, float* dst, int len);  // dst = a - b
void vAddC(const float* a, float c, float* dst, int len);  // dst = a + c
void vAbs(const float* a, float* dst, int len);            // dst = |a|
void vPowx(const float* a, float x, float* dst, int len);  // dst = a ^ x
void vLn(const float* a, float* dst, int len);             // dst = ln a

} // namespace prim
