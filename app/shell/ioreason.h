#pragma once
// Why a Qt file operation failed, in words.
#include <QString>

class QFileDevice;

// The reason of the file's last failure, taken from errno where Qt gives
// none (a short write or a failed flush); call it right after the failure.
QString ioReason(const QFileDevice& file);
