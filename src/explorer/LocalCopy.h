#pragma once

#include <QString>

namespace quillon {

// Copies a file, or a folder with everything in it, to target (which must not exist); false with
// the reason in error.
bool copyRecursively(const QString& source, const QString& target, QString& error);

} // namespace quillon
