#pragma once

// Fakes for the QML tests. A source under tests/qml/ (it is linked into test_qml) puts its
// fake controllers on every test engine with
//   static const bool registered = qml_testing::addEngineSetup([](QQmlEngine *engine) {
//       engine->rootContext()->setContextProperty("printController", new FakePrint(engine));
//   });
// (harness_probe.cpp does exactly this for the runner's own test).

class QQmlEngine;

namespace qml_testing {

using EngineSetup = void (*)(QQmlEngine *engine);

// Runs setup for each engine the runner creates (one per test file), in the order added.
bool addEngineSetup(EngineSetup setup);

} // namespace qml_testing
