#pragma once

// Photo pass designs as files: the ".pptemplate" archive that carries a design with its
// pictures between stations, plain ".json" designs, and the built-in templates among the
// app's assets.
//
// An archive is a zip of "images/background<ext>", "images/layer_<i><ext>" and
// "template.json" (in that order, every entry mode 0644). Archives come from other
// people's machines, so reading one is bounded (entries, bytes actually inflated), names
// nothing on disk after its entries, and writes only new files inside the picture folder.
//
//   const QByteArray zip = pass_template::buildArchive(design, "Gala", "", photoPassFolder());
//   pass_template::writeFile(pass_template::mendExportPath(chosen), zip);
//   PhotoPassConfig loaded = pass_template::importFile(path, ensurePhotoPassFolder(), clock_now::nowMs());
//
// Failures throw: AppError with the operator's text, or ModelError for a design field of
// the wrong type; the caller shows "Import failed: " + failureText(e).

#include "models/photo_pass_config.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace pass_template {

inline constexpr int kMaxEntries = 1000;
inline constexpr qint64 kMaxUnpackedBytes = qint64(200) * 1024 * 1024;
// A design ("template.json", or a plain ".json" file): its size and its layers; its values
// nest at most bounded_json::kMaxDepth deep.
inline constexpr qint64 kMaxDesignBytes = qint64(2) * 1024 * 1024;
inline constexpr int kMaxLayers = 200;
// A template file on disk: its unpacked bound plus room for the zip's own records.
inline constexpr qint64 kMaxArchiveBytes = kMaxUnpackedBytes + qint64(16) * 1024 * 1024;
inline const QString kExtension = QStringLiteral(".pptemplate");
inline const QString kDesignEntry = QStringLiteral("template.json");

// "Gala Night!" -> "gala_night_.pptemplate": what the save dialog offers.
QString suggestedFileName(const QString &name);
// The chosen save path with one ".pptemplate" at its end (compared with case).
QString mendExportPath(const QString &path);
// The extension of an archive entry's name, with its dot, taken from its last component
// ("" without a dot there). An extension of anything but ASCII letters and digits throws,
// since it becomes part of a file name on this station.
QString entryExtension(const QString &entryName);
// The extension of a local file, with its dot and case ("" without one): the name a
// copied picture keeps.
QString fileExtension(const QString &path);

// The archive of a design: the entered name and description, no printer or size, and the
// pictures that resolve inside `pictureFolder` (others are left out with their key).
// Throws when a picture that exists cannot be read or the archive cannot be encoded.
QByteArray buildArchive(const PhotoPassConfig &design, const QString &name, const QString &description,
                        const QString &pictureFolder);
// "template.json" of an archive as it would be written (two-space indent, UTF-8).
QByteArray designJson(const ordered_json &map);
// Replaces the file at `path` with `bytes` as a whole, or leaves it as it was.
void writeFile(const QString &path, const QByteArray &bytes);

// A ".json" path (compared with case) is a plain design, anything else an archive.
// Pictures of an archive are written into `pictureFolder` as "bg-<ms>" and "img-<t>"
// with `nowMs` as the time; names already taken move on to the next free number. An entry
// that several layers name is written once, and they all name that one file.
PhotoPassConfig importFile(const QString &path, const QString &pictureFolder, qint64 nowMs);
PhotoPassConfig readPlainDesign(const QByteArray &bytes);
PhotoPassConfig importArchive(const QByteArray &bytes, const QString &pictureFolder, qint64 nowMs);

// What stays of the current design: a template keeps printer, size, mode and background;
// an import keeps printer, size and mode. The other design's values fill what the
// current one lacks.
PhotoPassConfig applyTemplate(const PhotoPassConfig &current, const PhotoPassConfig &chosen);
PhotoPassConfig applyImport(const PhotoPassConfig &current, const PhotoPassConfig &imported);

// "Default" first, then every "config/photo_pass_templates/*.json" under `assetsFolder` by
// file name; a file that cannot be read or decoded is skipped with a log line.
std::vector<PhotoPassConfig> builtInTemplates(const QString &assetsFolder);
PhotoPassConfig defaultTemplateDesign();
// The picker's card lines: "Untitled" for an empty name, "<n> layers" for an empty
// description.
QString cardTitle(const PhotoPassConfig &design);
QString cardSubtitle(const PhotoPassConfig &design);

} // namespace pass_template
