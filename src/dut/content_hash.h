// The content hash a run records of the files it was set by (the limits file,
// a test plan), so a run can be traced to the very bytes that judged it.
#pragma once

#include <QByteArrayView>

#include <string>

// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(QByteArrayView bytes);
