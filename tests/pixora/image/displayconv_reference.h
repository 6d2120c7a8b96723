#pragma once
#include <cstdint>

// The display rows before they were tuned; same arguments and results.
namespace displayref {

void packRow(const uint16_t* y, const uint16_t* dr, const uint16_t* db, uint8_t* bgra, int n);
void packRow(const uint8_t* c3, uint8_t* bgra, int n);
void packRow(const uint16_t* c3, uint8_t* bgra, int n);

} // namespace displayref
