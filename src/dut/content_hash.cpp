#include "dut/content_hash.h"

#include <QCryptographicHash>

std::string sha256Hex(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}
