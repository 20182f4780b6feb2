#pragma once

// ipptool against one of the station's IPP printers: its checks read from the plist
// output (-X), with the two complaints ipptool makes about every answer of ours left out.
//
// Two answers of the service are fixed on purpose and ipptool flags both on every
// response: "status-message" goes out as textWithLanguage (ipptool wants
// textWithoutLanguage), and every handled operation is answered in version 1.1, also a
// 2.0 request. A check passes when ipptool reports nothing else.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <vector>

namespace testing_support {

struct IpptoolCheck {
    QString name;
    QString status;
    QStringList errors; // what ipptool found, the by-design complaints left out
};

// ipptool's plist report (-X) crashes on a nameWithLanguage it sends (it gives the value
// no language); tests that send one read its text report (-t).
enum class IpptoolReport { Plist, Text };

// test: "velloway-*.test" from tests/ipp/ipptool, a path with a "/" from the source tree,
// any other name from CUPS' shipped tests;
// document: a file of tests/ipp/fixtures, or none. The event loop runs while ipptool does,
// so the server may live in this process.
QCoro::Task<std::vector<IpptoolCheck>> runIpptoolAsync(QString uri, QString test, QString document = {},
                                                       IpptoolReport report = IpptoolReport::Plist);
std::vector<IpptoolCheck> runIpptool(const QString &uri, const QString &test, const QString &document = {},
                                     IpptoolReport report = IpptoolReport::Plist);

// count checks, none with an error.
void expectIpptoolPasses(const std::vector<IpptoolCheck> &checks, std::size_t count, const QString &test);

} // namespace testing_support
