// Where the build put the programs, libraries and files that the tests start or read. Each is
// defined only in the test programs whose tests/<folder>/extra.cmake names it (kr_test_paths), in
// one small generated source: the paths of one checkout stay out of the other sources' compile
// lines, so that the compiler cache serves their objects to a checkout in any other folder.
#pragma once

namespace kr::test {

extern const char* const kLogLibrary;          // the logging library (tools/krlog)
extern const char* const kPadegLibrary;        // the name declension library (tools/padeg)
extern const char* const kSymbolLibrary;       // the symbol library (tools/krsym)
extern const char* const kZorovidi;            // the job manager (tools/zorovidi)
extern const char* const kCpmOrionDriver;      // the cash device's driver (tools/cpmoriondrv)
extern const char* const kFrDriverLibrary;     // the fiscal register's driver (tools/frdrv)
extern const char* const kDeviceServerProgram;  // the device access server (tools/krdevserver)
extern const char* const kSysLogHelper;        // writes through the logging library beside it
extern const char* const kSingletonHelper;     // keeps one instance per name
extern const char* const kChildHelper;         // the process tests' child
extern const char* const kFakeLauncher;        // stands in for outside programs (fake_launcher)
extern const char* const kListavo;             // the report viewer (tools/listavo)
extern const char* const kGuiGoldenDir;        // the window layer's reference pictures
extern const char* const kUiGoldenDir;         // the control library's reference pictures
extern const char* const kRuntimeGoldenDir;    // the runtime's reference wire bytes
extern const char* const kComponentsGoldenDir;  // the form components' reference pictures
extern const char* const kDesignerGoldenDir;    // the scenario designer's reference pictures
extern const char* const kChartsGoldenDir;      // the charts' reference pictures
extern const char* const kExchangeGoldenDir;    // the exchange's reference wire bytes
extern const char* const kStoreCrashChild;     // works on a store until killed
extern const char* const kPersonalCrashChild;  // commits through the personal service until killed
extern const char* const kDataCrashChild;      // writes object data through an engine until killed
extern const char* const kFormSaveCrashChild;  // saves a form's resource until killed
extern const char* const kOmChangeCrashChild;  // changes the object model through the dialogs
extern const char* const kGroupCopyCrashChild;  // copies forms by group copy until killed
extern const char* const kKorvalenta;          // the client program (app/)
extern const char* const kDefaultDataFolder;   // what start.sh makes a data folder from
extern const char* const kKorvalentaServer;    // the server program (app/)
extern const char* const kStepServer;          // the server program with a committing plug-in
extern const char* const kRemoteDataFolder;    // what start.sh makes the remote folder from
extern const char* const kSourceRoot;          // the repository's working folder
extern const char* const kBuildDir;            // this build's folder (its programs in bin/)
extern const char* const kFirstStartScreens;   // screenshots of the real program's dialogs

}  // namespace kr::test
