#include "app/exchange/CKVIPC.h"

#include "app/exchange/IPCParams2.h"

// The three element types of the exchange, compiled once here so the
// header is checked with the library's warnings.
template class CKVIPC<IPCParams2>;
template class CKVIPC<unsigned char>;
template class CKVIPC<char>;
