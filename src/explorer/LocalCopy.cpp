/*
 * Copies one entry per call and recurses into folders, building each child's target path from its
 * parent's. The first failure ends the whole walk with its reason in error, and whatever was
 * copied before it stays on disk.
 */
#include "explorer/LocalCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

namespace quillon {

namespace {

// A root already ends in a slash, so "/" and "a" give "/a" and not "//a".
QString joinPath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

bool copyRecursively(const QString& source, const QString& target, QString& error) {
    const QFileInfo info(source);
    if (QFileInfo::exists(target)) {
        error = QObject::tr("\"%1\" already exists.").arg(target);
        return false;
    }
    // Symbolic links take the file branch even when they point to a folder, so the walk does not
    // descend through them.
    if (!info.isDir() || info.isSymLink()) {
        QFile file(source);
        if (file.copy(target)) return true;
        error = QObject::tr("Cannot copy \"%1\": %2").arg(source, file.errorString());
        return false;
    }
    if (!QDir().mkdir(target)) {
        error = QObject::tr("Cannot create folder \"%1\".").arg(target);
        return false;
    }
    const QDir dir(source);
    for (const QFileInfo& child :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (!copyRecursively(child.filePath(), joinPath(target, child.fileName()), error))
            return false;
    return true;
}

} // namespace quillon
