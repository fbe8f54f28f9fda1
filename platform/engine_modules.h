// Module records: how each top folder joins the engine.
//
// Each top folder gives one record (`<folder>/<folder>_module.h`): its name, the lower modules it
// needs, and four steps, any of which may be empty:
//   Register     puts the folder's classes in the class lists; runs again harmlessly
//   AddServices  adds the folder's parts to the engine services record (platform/
//                engine_services.h): it reads and writes that record and nothing else
//   Start, Stop  what the folder does at the program's start and end (open files, load
//                libraries, install the hooks of an object that lives only while the program
//                runs)
// A folder whose step fills a part that a lower folder declared names that folder in Needs: it
// reads the part as the lower module left it and adds to it.
//
// A composition is a list of records, lowest layer first. The programs list theirs in app/; the
// test fixtures compose the records up to the layer they test (TEngineComposition::UpTo, through
// the tests' one helper). A record that comes before a module it needs, or without it, is refused
// when the composition is made, before any step runs:
//
//   plat::TEngineComposition engine({&FoundationModule(), &StorageModule(), ...});
//   engine.RegisterClasses();
//   plat::TScopedEngineServices services(engine.BuildServices());
//   engine.Start();  ...  engine.Stop();
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/engine_services.h"

namespace kr::plat {

struct TEngineModule {
  // The folder's name ("script", "platform/gui"); unique within a composition.
  std::string Name;
  // The modules whose parts or started state this one needs; they come before it.
  std::vector<const TEngineModule*> Needs;
  std::function<void()> Register;
  std::function<void(TEngineServices& services)> AddServices;
  std::function<void()> Start;
  std::function<void()> Stop;
};

class TEngineComposition {
 public:
  // The modules in the order given. Raises Exception when a module comes before one it needs
  // ("Модуль "script" собран раньше модуля "functionals", который ему нужен"), needs one that is
  // not in the list, is nil or comes twice.
  explicit TEngineComposition(std::vector<const TEngineModule*> modules);

  // The module and everything it needs, each once, every module after the ones it needs (a
  // module's needs in the order it lists them, depth first).
  static TEngineComposition UpTo(const TEngineModule& top);

  const std::vector<const TEngineModule*>& Modules() const { return FModules; }
  // Whether a module of that name is composed.
  bool Has(const std::string& name) const;

  // Each module's Register, lowest first.
  void RegisterClasses() const;
  // A new record with each module's parts added, lowest first.
  TEngineServices BuildServices() const;
  // Each module's Start, lowest first. When one raises, the ones started before it are stopped
  // (highest first) and the error passes on.
  void Start() const;
  // Each module's Stop, highest first; an error of one does not keep the others from stopping
  // (the first error passes on once all have run).
  void Stop() const;

 private:
  std::vector<const TEngineModule*> FModules;
};

}  // namespace kr::plat
