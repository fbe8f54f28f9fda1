// The program "korvalenta-server": the listening side of remote mode, run in its data folder.
#include "runtime/bases.h"
#include "runtime/login_plugin.h"
#include "runtime/server_listener.h"

int main() {
  kr::TServerProgramOptions options;
  // TEMPORARY until the runtime's start registers the login plug-in: the server serves the login.
  options.Engine.Registrations.push_back([] {
    kr::TClassList& classes = kr::PluginClassList();
    for (int i = 0; i < classes.Count(); ++i)
      if (classes.ClassAt(i) == &kr::TAppLoginPlugin::ClassInfo()) return;
    kr::RegisterPluginClasses({&kr::TAppLoginPlugin::ClassInfo()});
  });
  return kr::RunServerProgram(options);
}
