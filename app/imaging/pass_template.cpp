/*
 * Moves photo pass designs between stations as libzip archives in memory and as plain JSON
 * designs. Export strips printer fields from the design map, copies each picture that lies inside
 * the picture folder into an entry, rewrites its field to that entry name, and encodes the design
 * last. Import reads through ArchiveReader, which first checks every entry's name, kind and
 * declared size, then reads the design under its own bound, checks field types, plans each picture
 * entry once, inflates all of them within one byte budget, and only then writes new files and
 * points the fields at them. applyTemplate and applyImport merge a loaded design into the current
 * one.
 */
#include "imaging/pass_template.h"

#include "models/bounded_json.h"
#include "platform/app_error.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <zip.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace pass_template {

namespace {

// Unix file-type bits of a mode, as found in the upper 16 bits of an entry's external attributes.
constexpr zip_uint32_t kUnixTypeMask = 0170000;
constexpr zip_uint32_t kUnixRegular = 0100000;
constexpr zip_uint32_t kUnixFolder = 0040000;
// A regular file readable by all, writable by its owner, in the upper half of the
// external attributes where Unix zip tools look for it.
constexpr zip_uint32_t kEntryAttributes = (kUnixRegular | 0644u) << 16;

// Only the 62 ASCII letters and digits pass; any other Unicode letter or digit answers false.
bool isAsciiAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

QString zipErrorText(zip_error_t *error) { return QString::fromUtf8(zip_error_strerror(error)); }

// Pairs zip_error_init with zip_error_fini so every throw after a libzip call still releases the
// error.
struct ZipErrorHolder {
    zip_error_t error;
    ZipErrorHolder() { zip_error_init(&error); }
    ~ZipErrorHolder() { zip_error_fini(&error); }
};

// zip_discard closes the archive without writing anything back.
struct ZipCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

// An entry name that could name something else once unpacked is refused, even though
// entry names never become paths here: such an archive was not made by a station.
bool isSafeEntryName(const QString &name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    // "images/../x" splits into "images", "..", "x" and is refused; "images/" gives a trailing
    // empty part, which is allowed.
    const QStringList parts = name.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        if (part.isEmpty() && i != parts.size() - 1) // "a//b"; a folder's trailing "/" is fine
            return false;
    }
    return true;
}

// Reads an opened archive's entries against one budget of inflated bytes, so a small
// entry that claims a small size but inflates to gigabytes stops at the bound.
class ArchiveReader {
public:
    // The buffer source is created with freep 0, so libzip reads from _bytes without owning it.
    explicit ArchiveReader(const QByteArray &bytes) : _bytes(bytes) {
        ZipErrorHolder error;
        zip_source_t *source = zip_source_buffer_create(_bytes.constData(), zip_uint64_t(_bytes.size()), 0, &error.error);
        if (!source)
            throw AppError(QStringLiteral("Could not read the template: ") + zipErrorText(&error.error));
        zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &error.error);
        // Until zip_open_from_source succeeds the source still belongs to the caller and is freed
        // here; afterwards the archive owns it.
        if (!archive) {
            zip_source_free(source);
            throw AppError(QStringLiteral("Not a template archive: ") + zipErrorText(&error.error));
        }
        _archive.reset(archive);
    }

    // Entry count, names, kinds and declared sizes; throws for anything a station would
    // not have written.
    void checkEntries() {
        // A negative count, which libzip uses for failure, is refused together with a count above
        // 1000.
        const zip_int64_t count = zip_get_num_entries(_archive.get(), 0);
        if (count < 0 || count > kMaxEntries)
            throw AppError(QStringLiteral("The template has more than %1 entries").arg(kMaxEntries));
        qint64 declared = 0;
        for (zip_int64_t i = 0; i < count; ++i) {
            const char *raw = zip_get_name(_archive.get(), zip_uint64_t(i), 0);
            const QString name = raw ? QString::fromUtf8(raw) : QString();
            if (!isSafeEntryName(name))
                throw AppError(QStringLiteral("The template holds an entry with an unsafe name: \"%1\"").arg(name));
            zip_uint8_t system = 0;
            zip_uint32_t attributes = 0;
            // Only entries recorded by a Unix system are checked for type; a type of 0 means none
            // was recorded and is accepted.
            if (zip_file_get_external_attributes(_archive.get(), zip_uint64_t(i), 0, &system, &attributes) == 0 &&
                system == ZIP_OPSYS_UNIX) {
                const zip_uint32_t type = (attributes >> 16) & kUnixTypeMask;
                if (type != 0 && type != kUnixRegular && type != kUnixFolder)
                    throw AppError(QStringLiteral("The template entry \"%1\" is not a plain file").arg(name));
            }
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_stat_index(_archive.get(), zip_uint64_t(i), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
                // Each declared size is capped at the bound plus one before it is added, so two
                // entries each claiming close to 2^63 bytes stop at the bound instead of
                // overflowing the sum.
                declared += qint64(std::min<zip_uint64_t>(stat.size, zip_uint64_t(kMaxUnpackedBytes) + 1));
                if (declared > kMaxUnpackedBytes)
                    throw tooLarge();
            }
            // For duplicate names the first index wins, so later entries of the same name are
            // never read.
            if (!_names.count(name))
                _names.emplace(name, zip_uint64_t(i));
        }
    }

    bool has(const QString &name) const { return _names.count(name) > 0; }

    // Inflates an entry without keeping it and counts its bytes against the archive's
    // bound, so an entry that lies about its size is refused before anything is held or
    // written.
    void measure(const QString &name) {
        // The budget shrinks as entries are measured: after one of 150 MiB, the next may inflate
        // at most 50 MiB.
        const std::optional<qint64> size = stream(name, kMaxUnpackedBytes - _inflated, nullptr);
        if (!size)
            throw tooLarge();
        _inflated += *size;
    }

    // Meant for entries already measured; the bytes are kept, with the whole archive bound as the
    // limit.
    QByteArray read(const QString &name) {
        QByteArray out;
        if (!stream(name, kMaxUnpackedBytes, &out))
            throw tooLarge();
        return out;
    }

    // The design entry, inflated only up to a design's own bound and counted against the
    // archive's.
    QByteArray readDesign() {
        QByteArray out;
        // The design must fit in 2 MiB even when the archive budget has room; its size then counts
        // against that budget.
        const std::optional<qint64> size = stream(kDesignEntry, kMaxDesignBytes, &out);
        if (!size)
            throw AppError(QStringLiteral("%1 is larger than %2 MiB").arg(kDesignEntry).arg(kMaxDesignBytes / (1024 * 1024)));
        _inflated += *size;
        return out;
    }

private:
    // The entry's inflated size (its bytes appended to `out` when given); none once it
    // passes `limit`, where reading stops.
    std::optional<qint64> stream(const QString &name, qint64 limit, QByteArray *out) {
        const auto found = _names.find(name);
        if (found == _names.end())
            throw AppError(QStringLiteral("The template has no entry \"%1\"").arg(name));
        zip_file_t *file = zip_fopen_index(_archive.get(), found->second, 0);
        if (!file)
            throw AppError(QStringLiteral("Could not read \"%1\" from the template: %2")
                               .arg(name, QString::fromUtf8(zip_strerror(_archive.get()))));
        // Closes the entry on every return and throw below.
        const auto close = std::unique_ptr<zip_file_t, int (*)(zip_file_t *)>(file, zip_fclose);
        qint64 total = 0;
        char chunk[64 * 1024];
        while (true) {
            const zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
            // A negative count is a read or decompression error, reported with libzip's text for
            // this entry.
            if (got < 0)
                throw AppError(QStringLiteral("Could not read \"%1\" from the template: %2")
                                   .arg(name, QString::fromUtf8(zip_file_strerror(file))));
            if (got == 0)
                return total;
            total += got;
            // The check comes before the append, so out never holds more than the limit: with a
            // 100 KiB limit and 64 KiB chunks, the second chunk makes 128 KiB and returns none
            // with 64 KiB held.
            if (total > limit)
                return std::nullopt;
            if (out)
                out->append(chunk, qsizetype(got));
        }
    }

    static AppError tooLarge() {
        return AppError(QStringLiteral("The template unpacks to more than %1 MiB").arg(kMaxUnpackedBytes / (1024 * 1024)));
    }

    QByteArray _bytes; // the source reads from this buffer until the archive is gone
    ZipHandle _archive;
    std::map<QString, zip_uint64_t> _names; // the first entry of each name
    qint64 _inflated = 0;
};

// Writes a new file into the folder under prefix + number + extension, moving on to the
// next number while a name is taken. Answers the path and the number used.
std::pair<QString, qint64> writeNewPicture(const QString &folder, const QString &prefix, qint64 number,
                                           const QString &extension, const QByteArray &bytes) {
    // At most 1000 numbers are tried, starting at the caller's number.
    for (int attempt = 0; attempt < 1000; ++attempt, ++number) {
        const QString fileName = prefix + QString::number(number) + extension;
        if (!isPlainFileName(fileName))
            throw AppError(QStringLiteral("Invalid picture name \"%1\"").arg(fileName));
        const QString path = QDir(folder).filePath(fileName);
        QFile file(path);
        // NewOnly: never replaces or follows what is already there.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // A failed open counts as a taken name only when something exists there or a dangling
            // link sits at the path; any other failure throws.
            if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
                continue;
            throw AppError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
        }
        // A partial write is removed so no truncated picture is left behind.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            const QString why = file.errorString();
            file.close();
            QFile::remove(path);
            throw AppError(QStringLiteral("Could not write %1: %2").arg(path, why));
        }
        file.close();
        // A written file that resolveInsideFolder answers empty for is removed and refused.
        if (resolveInsideFolder(path, folder).isEmpty()) {
            QFile::remove(path);
            throw AppError(QStringLiteral("%1 lies outside the photo pass folder").arg(path));
        }
        return {path, number};
    }
    throw AppError(QStringLiteral("No free picture name in %1").arg(folder));
}

ordered_json parseDesignObject(const QByteArray &bytes, const QString &what) {
    // Stateless decoding of the whole buffer at once; only the error flag matters, so the text is
    // dropped.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    Q_UNUSED(text);
    if (decoder.hasError())
        throw AppError(what + QStringLiteral(" is not valid UTF-8"));
    ordered_json map;
    try {
        map = bounded_json::parse(bytes.constData(), bytes.constData() + bytes.size(), bounded_json::kMaxDepth);
    } catch (const nlohmann::json::exception &error) {
        throw AppError(what + QStringLiteral(" is not valid JSON: ") + QString::fromUtf8(error.what()));
    } catch (const bounded_json::TooDeep &error) {
        throw AppError(what + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
    if (!map.is_object())
        throw AppError(what + QStringLiteral(" does not hold a design"));
    // The layer count is bounded here, before the map is turned into a design.
    if (const auto layers = map.find("layers"); layers != map.end() && layers->is_array() &&
        layers->size() > size_t(kMaxLayers))
        throw AppError(what + QStringLiteral(" has more than %1 layers").arg(kMaxLayers));
    return map;
}

// An absent value and an empty string both count as unset.
bool isSet(const std::optional<QString> &value) { return value && !value->isEmpty(); }

// Adds a picture of the design to the archive when it lies inside the picture folder
// and exists; answers whether it did.
bool packPicture(const ordered_json &pathValue, const QString &entryStem, const QString &pictureFolder,
                 std::vector<std::pair<QString, QByteArray>> &entries, QString &entryName) {
    // A non-string value, including the null a missing key becomes, or a path with no file,
    // returns false, and the caller then removes the key.
    if (!pathValue.is_string())
        return false;
    const QString path = QString::fromStdString(pathValue.get<std::string>());
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const QString resolved = resolveInsideFolder(path, pictureFolder);
    if (resolved.isEmpty()) {
        devLog(QStringLiteral("[PhotoPass] Template export leaves out %1: outside the photo pass folder").arg(path));
        return false;
    }
    // The entry keeps the local file's extension with its case, such as "images/layer_0.PNG".
    entryName = entryStem + fileExtension(path);
    entries.emplace_back(entryName, readRegularFile(resolved, kMaxUnpackedBytes));
    return true;
}

QByteArray encodeZip(const std::vector<std::pair<QString, QByteArray>> &entries) {
    ZipErrorHolder error;
    // A growable buffer source; the archive is written into it when zip_close runs.
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error.error);
    if (!target)
        throw AppError(QStringLiteral("Could not make the template: ") + zipErrorText(&error.error));
    zip_t *archive = zip_open_from_source(target, ZIP_TRUNCATE, &error.error);
    if (!archive) {
        zip_source_free(target);
        throw AppError(QStringLiteral("Could not make the template: ") + zipErrorText(&error.error));
    }
    // The buffer outlives zip_close, which is where the archive is written into it.
    zip_source_keep(target);
    // After a failure the archive is discarded and the kept target freed, and the error carries
    // libzip's text for the entry.
    const auto fail = [&](const QString &what) {
        const QString why = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        zip_source_free(target);
        return AppError(QStringLiteral("Could not make the template (%1): %2").arg(what, why));
    };
    for (const auto &[name, data] : entries) {
        // The data is not copied (freep 0), so every QByteArray in entries must stay alive until
        // zip_close below.
        zip_source_t *source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        if (!source)
            throw fail(name);
        const QByteArray utf8 = name.toUtf8();
        const zip_int64_t index = zip_file_add(archive, utf8.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw fail(name);
        }
        // Marks each entry as a Unix regular file with mode 0644.
        if (zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, kEntryAttributes) != 0)
            throw fail(name);
    }
    if (zip_close(archive) != 0)
        throw fail(QStringLiteral("close"));

    QByteArray out;
    // The target is reopened and rewound to copy the finished archive out of it.
    if (zip_source_open(target) != 0 || zip_source_seek(target, 0, SEEK_SET) != 0) {
        zip_source_free(target);
        throw AppError(QStringLiteral("Could not read the made template"));
    }
    char chunk[64 * 1024];
    zip_int64_t got = 0;
    while ((got = zip_source_read(target, chunk, sizeof chunk)) > 0)
        out.append(chunk, qsizetype(got));
    zip_source_close(target);
    zip_source_free(target);
    // A negative read ends the loop as well, so this check is what separates an error from the end
    // of data.
    if (got < 0)
        throw AppError(QStringLiteral("Could not read the made template"));
    return out;
}

// A printer or size that is absent or empty, or an empty print mode, is filled from the other
// design; the background is taken from current only when keepBackground is true.
PhotoPassConfig keepCurrent(const PhotoPassConfig &current, const PhotoPassConfig &other, bool keepBackground) {
    PhotoPassConfig out = other.copyWith({});
    out.printerName = isSet(current.printerName) ? current.printerName : other.printerName;
    out.printSizeName = isSet(current.printSizeName) ? current.printSizeName : other.printSizeName;
    out.printMode = current.printMode.isEmpty() ? other.printMode : current.printMode;
    if (keepBackground)
        out.backgroundImagePath = isSet(current.backgroundImagePath) ? current.backgroundImagePath
                                                                     : other.backgroundImagePath;
    return out;
}

} // namespace

// "Café" gives "caf_.pptemplate": é is not ASCII, so it becomes "_".
QString suggestedFileName(const QString &name) {
    QString out;
    out.reserve(name.size() + kExtension.size());
    for (const QChar c : name)
        out.append(isAsciiAlnum(c) || c == QLatin1Char('_') || c == QLatin1Char('-') ? c.toLower() : QLatin1Char('_'));
    return out + kExtension;
}

// "x.pptemplate.pptemplate" gives "x.pptemplate", "x" gives "x.pptemplate", and "x.PPTEMPLATE"
// gives "x.PPTEMPLATE.pptemplate", because the comparison uses case.
QString mendExportPath(const QString &path) {
    QString out = path;
    const QString doubled = kExtension + kExtension;
    while (out.endsWith(doubled))
        out.chop(kExtension.size());
    if (!out.endsWith(kExtension))
        out += kExtension;
    return out;
}

QString entryExtension(const QString &entryName) {
    // "images/layer_0.PNG" gives ".PNG"; "images/bg." leaves an empty extension and throws.
    const QString last = entryName.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    const auto unusable = [&] {
        return AppError(QStringLiteral("The template entry \"%1\" has an unusable extension").arg(entryName));
    };
    if (dot < 0) {
        // "images/bg.p/ng": what a name-based reader would take for the extension holds a
        // slash. A station never writes such a name.
        if (entryName.contains(QLatin1Char('.')))
            throw unusable();
        return {};
    }
    const QString extension = last.mid(dot + 1);
    bool plain = !extension.isEmpty();
    for (const QChar c : extension)
        plain = plain && isAsciiAlnum(c);
    if (!plain)
        throw unusable();
    return last.mid(dot);
}

QString fileExtension(const QString &path) {
    // "a/photo.tar.gz" gives ".gz"; ".hidden" gives ".hidden", since its dot is at position 0.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

QByteArray designJson(const ordered_json &map) {
    const std::string text = map.dump(2);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray buildArchive(const PhotoPassConfig &design, const QString &name, const QString &description,
                        const QString &pictureFolder) {
    // The printer and size keys are removed, and the name and description are replaced with the
    // entered ones.
    ordered_json map = design.toMap();
    map["name"] = name.toStdString();
    map["description"] = description.toStdString();
    map.erase("printerName");
    map.erase("printSizeName");

    std::vector<std::pair<QString, QByteArray>> entries;
    QString entryName;
    // operator[] adds a null member when the key is missing; packPicture rejects null, so the key
    // is erased again.
    if (packPicture(map["backgroundImagePath"], QStringLiteral("images/background"), pictureFolder, entries, entryName))
        map["backgroundImagePath"] = entryName.toStdString();
    else
        map.erase("backgroundImagePath");

    // Counts only the layers that were packed, so entry names run layer_0, layer_1 and so on with
    // no gaps, even when some layers have no picture.
    int stored = 0;
    for (ordered_json &layer : map["layers"]) {
        if (!layer.is_object() || !layer.contains("imagePath"))
            continue;
        if (packPicture(layer["imagePath"], QStringLiteral("images/layer_%1").arg(stored), pictureFolder, entries,
                        entryName)) {
            layer["imagePath"] = entryName.toStdString();
            ++stored;
        } else {
            layer.erase("imagePath");
        }
    }
    // The design is added last, after every picture entry.
    entries.emplace_back(kDesignEntry, designJson(map));
    return encodeZip(entries);
}

void writeFile(const QString &path, const QByteArray &bytes) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        throw AppError(QStringLiteral("Could not write %1: %2").arg(path, why));
    }
    if (!file.commit())
        throw AppError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

PhotoPassConfig readPlainDesign(const QByteArray &bytes) {
    return PhotoPassConfig::fromMap(parseDesignObject(bytes, QStringLiteral("The design file")));
}

PhotoPassConfig importArchive(const QByteArray &bytes, const QString &pictureFolder, qint64 nowMs) {
    ArchiveReader archive(bytes);
    archive.checkEntries();
    if (!archive.has(kDesignEntry))
        throw AppError(QStringLiteral("No template.json found in archive"));
    // The design is read and parsed before any picture is inflated.
    ordered_json map = parseDesignObject(archive.readDesign(), kDesignEntry);
    // Field types are checked before any picture is written.
    (void)PhotoPassConfig::fromMap(map);

    // Everything to unpack is read (within the bound) and named before the first write.
    // An entry is unpacked once for all the fields that name it.
    struct Unpack {
        // Pointers into map, one for each field that names this entry; each is overwritten with
        // the written path.
        std::vector<ordered_json *> fields;
        QString prefix;
        QString entry;
        QString extension;
        QByteArray bytes;
    };
    // A deque keeps each Unpack at a fixed address while more are added, which the pointers in
    // planned rely on.
    std::deque<Unpack> unpack;
    std::map<std::pair<QString, QString>, Unpack *> planned; // by prefix and entry
    const auto plan = [&](ordered_json &object, const char *key, const QString &prefix) {
        // An absent or null field is left as it is.
        if (!object.contains(key) || object[key].is_null())
            return;
        const ordered_json &value = object[key];
        const QString entry = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
        // A non-string value, or a name the archive lacks, is dropped from the design rather than
        // failing the import.
        if (!archive.has(entry)) {
            object.erase(key);
            return;
        }
        // Keyed by prefix as well as entry, so one entry named by both the background and a layer
        // is written twice, once as "bg-" and once as "img-".
        Unpack *&item = planned[{prefix, entry}];
        if (!item)
            item = &unpack.emplace_back(Unpack{{}, prefix, entry, entryExtension(entry), {}});
        item->fields.push_back(&object[key]);
    };
    plan(map, "backgroundImagePath", QStringLiteral("bg-"));
    if (map.contains("layers") && map["layers"].is_array())
        for (ordered_json &layer : map["layers"])
            if (layer.is_object())
                plan(layer, "imagePath", QStringLiteral("img-"));
    // Every entry is measured before any is kept: two 120 MiB entries fail at the second measure,
    // before either is held in memory.
    for (const Unpack &item : unpack)
        archive.measure(item.entry);
    for (Unpack &item : unpack)
        item.bytes = archive.read(item.entry);

    if (!unpack.empty()) {
        // The folder is needed only when there is something to write.
        if (pictureFolder.isEmpty() || !QFileInfo(pictureFolder).isDir())
            throw AppError(QStringLiteral("The photo pass folder is not available"));
        // Backgrounds and layers are numbered separately from the same start.
        qint64 background = nowMs;
        qint64 layers = nowMs;
        for (Unpack &item : unpack) {
            qint64 &number = item.prefix == QLatin1String("bg-") ? background : layers;
            const auto [path, used] = writeNewPicture(pictureFolder, item.prefix, number, item.extension, item.bytes);
            // With nowMs 1000, a first layer picture becomes img-1000 and the next tries img-1001;
            // if img-1000 was taken, the first becomes img-1001 and the next starts at 1002.
            number = used + 1;
            for (ordered_json *field : item.fields)
                *field = path.toStdString();
        }
    }
    // The design is rebuilt from the map whose fields now name the written files.
    return PhotoPassConfig::fromMap(map);
}

PhotoPassConfig importFile(const QString &path, const QString &pictureFolder, qint64 nowMs) {
    // The suffix is compared with case, so "x.JSON" is read as an archive.
    if (path.endsWith(QLatin1String(".json")))
        return readPlainDesign(readRegularFile(path, kMaxDesignBytes));
    return importArchive(readRegularFile(path, kMaxArchiveBytes), pictureFolder, nowMs);
}

PhotoPassConfig applyTemplate(const PhotoPassConfig &current, const PhotoPassConfig &chosen) {
    return keepCurrent(current, chosen, true);
}

PhotoPassConfig applyImport(const PhotoPassConfig &current, const PhotoPassConfig &imported) {
    return keepCurrent(current, imported, false);
}

PhotoPassConfig defaultTemplateDesign() {
    PhotoPassConfig design;
    design.name = QStringLiteral("Default");
    design.description = QStringLiteral("Title + QR + Footer");
    return design;
}

std::vector<PhotoPassConfig> builtInTemplates(const QString &assetsFolder) {
    std::vector<PhotoPassConfig> out{defaultTemplateDesign()};
    const QDir folder(QDir(assetsFolder).filePath(QStringLiteral("config/photo_pass_templates")));
    const QStringList names =
        folder.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names) {
        try {
            // Each built-in design is read only up to 1 MiB.
            out.push_back(readPlainDesign(readRegularFile(folder.filePath(name), 1024 * 1024)));
        } catch (const std::exception &error) {
            // A failing file is logged and skipped; the others and "Default" remain.
            devLog(QStringLiteral("[PhotoPass] Skipping template %1: %2").arg(name, errorMessage(error)));
        }
    }
    return out;
}

QString cardTitle(const PhotoPassConfig &design) {
    return design.name.isEmpty() ? QStringLiteral("Untitled") : design.name;
}

QString cardSubtitle(const PhotoPassConfig &design) {
    // The number of layers stands in when there is no description, such as "3 layers".
    return design.description.isEmpty() ? QStringLiteral("%1 layers").arg(design.layers.size()) : design.description;
}

} // namespace pass_template
