// A file's whole content, read or written in one call, for tests that set up
// files and look at what became of them.
#pragma once

#include <QByteArray>
#include <QString>

// A file's bytes, or nothing when it cannot be read.
QByteArray readFile(const QString& path);
// Makes the file hold exactly these bytes; false when it cannot.
bool putFile(const QString& path, const QByteArray& bytes);
