#pragma once
#include <cstdint>

// The colour-model rows before they were tuned; same arguments and results.
namespace colourref {

void rowF16Luma(const uint16_t* r, const uint16_t* g, const uint16_t* b, uint16_t* y, int n);
void rowF15Luma(const uint16_t* r, const uint16_t* g, const uint16_t* b, uint16_t* y, int n);
// c is input and output at once: colour samples go in and differences replace them, so y must be
// computed beforehand.
void rowF16Diff(uint16_t* c, const uint16_t* y, int n);
void rowF15Diff(uint16_t* c, const uint16_t* y, int n);
void rowF16(const uint16_t* r, const uint16_t* g, const uint16_t* b, uint16_t* y, uint16_t* dr, uint16_t* db, int n);
void rowF32(const float* r, const float* g, const float* b, uint16_t* y, uint16_t* dr, uint16_t* db, int n);
void rowI16(const uint16_t* y, const uint16_t* dr, const uint16_t* db, uint16_t* r, uint16_t* g, uint16_t* b, int n);
void rowI15(const uint16_t* y, const uint16_t* dr, const uint16_t* db, uint16_t* r, uint16_t* g, uint16_t* b, int n);
void rowI8(const uint16_t* y, const uint16_t* dr, const uint16_t* db, uint8_t* r, uint8_t* g, uint8_t* b, int n);
void rowI32(const uint16_t* y, const uint16_t* dr, const uint16_t* db, float* r, float* g, float* b, int n);
void rowI32H(const uint16_t* y, const uint16_t* dr, const uint16_t* db, float* r, float* g, float* b, int n);

} // namespace colourref
