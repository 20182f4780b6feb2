#pragma once

// ipptool against one of the station's IPP printers: its checks read from the plist
// output (-X), with the one complaint ipptool makes about every answer of ours to a 2.0
// request left out.
//
// Every handled operation is answered in version 1.1 on purpose, also a 2.0 request, and
// ipptool (which asks in 2.0 unless told otherwise) flags that on every response. A check
// passes when ipptool reports nothing else.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <vector>

namespace testing_support {

struct IpptoolCheck {
    QString name;
    QString status;
    QStringList errors; // what ipptool found, the by-design complaint left out
};

// ipptool's plist report (-X) crashes on a nameWithLanguage it sends (it gives the value
// no language); tests that send one read its text report (-t).
enum class IpptoolReport { Plist, Text };

// The version ipptool asks in. Asked in 1.1, nothing ipptool reports is left out.
enum class IpptoolVersion { v2_0, v1_1 };

// test: "velloway-*.test" from tests/ipp/ipptool, a path with a "/" from the source tree,
// any other name from CUPS' shipped tests;
// document: a file of tests/ipp/fixtures, or none. The event loop runs while ipptool does,
// so the server may live in this process.
QCoro::Task<std::vector<IpptoolCheck>> runIpptoolAsync(QString uri, QString test, QString document = {},
                                                       IpptoolReport report = IpptoolReport::Plist,
                                                       IpptoolVersion version = IpptoolVersion::v2_0);
std::vector<IpptoolCheck> runIpptool(const QString &uri, const QString &test, const QString &document = {},
                                     IpptoolReport report = IpptoolReport::Plist,
                                     IpptoolVersion version = IpptoolVersion::v2_0);

// count checks, none with an error.
void expectIpptoolPasses(const std::vector<IpptoolCheck> &checks, std::size_t count, const QString &test);

} // namespace testing_support
