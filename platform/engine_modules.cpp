/*
 * Composes the engine from module records and drives their steps in dependency order. The
 * constructor checks the list once, so the step methods walk FModules without checking for null or
 * order again; UpTo derives such a list from one top module and passes it through the same
 * constructor. Registration, services and Start go forward through the list, Stop goes backward.
 * The composition holds plain pointers and frees nothing, so the records must outlive it.
 */
#include "platform/engine_modules.h"

#include <algorithm>
#include <exception>

#include "platform/exception.h"

namespace kr::plat {

namespace {

std::string ModuleNameQuoted(const std::string& name) { return "\"" + name + "\""; }

// The modules the list names before the one at `index`.
bool ComesBefore(const std::vector<const TEngineModule*>& modules, std::size_t index,
                 const TEngineModule* needed) {
  return std::find(modules.begin(), modules.begin() + static_cast<std::ptrdiff_t>(index), needed) !=
         modules.begin() + static_cast<std::ptrdiff_t>(index);
}

// Post-order walk: a module is appended only after its needs. If A needs B and C, and B needs C,
// the order becomes C, B, A. `visiting` holds the path from the top module down to the current
// one, so meeting a module there means a cycle.
void AddWithNeeds(const TEngineModule& module, std::vector<const TEngineModule*>& order,
                  std::vector<const TEngineModule*>& visiting) {
  if (std::find(order.begin(), order.end(), &module) != order.end()) return;
  if (std::find(visiting.begin(), visiting.end(), &module) != visiting.end()) {
    throw Exception("Модуль " + ModuleNameQuoted(module.Name) +
                    " нужен сам себе через свои модули");
  }
  visiting.push_back(&module);
  for (const TEngineModule* needed : module.Needs) {
    if (!needed)
      throw Exception("Модуль " + ModuleNameQuoted(module.Name) + " называет пустой модуль");
    AddWithNeeds(*needed, order, visiting);
  }
  visiting.pop_back();
  order.push_back(&module);
}

}  // namespace

TEngineComposition::TEngineComposition(std::vector<const TEngineModule*> modules)
    : FModules(std::move(modules)) {
  for (std::size_t i = 0; i < FModules.size(); ++i) {
    const TEngineModule* module = FModules[i];
    if (!module) throw Exception("Пустой модуль в составе движка");
    // Entries before i have already passed the null check, so reading FModules[j]->Name is sound.
    for (std::size_t j = 0; j < i; ++j) {
      if (FModules[j] == module || FModules[j]->Name == module->Name) {
        throw Exception("Модуль " + ModuleNameQuoted(module->Name) + " собран дважды");
      }
    }
    for (const TEngineModule* needed : module->Needs) {
      if (!needed)
        throw Exception("Модуль " + ModuleNameQuoted(module->Name) + " называет пустой модуль");
      if (ComesBefore(FModules, i, needed)) continue;
      // The search starts at i itself, so a module that names itself in Needs is reported as
      // placed before itself, not as absent.
      const bool later = std::find(FModules.begin() + static_cast<std::ptrdiff_t>(i),
                                   FModules.end(), needed) != FModules.end();
      throw Exception(later
                          ? "Модуль " + ModuleNameQuoted(module->Name) + " собран раньше модуля " +
                                ModuleNameQuoted(needed->Name) + ", который ему нужен"
                          : "Модулю " + ModuleNameQuoted(module->Name) + " нужен модуль " +
                                ModuleNameQuoted(needed->Name) + ", которого нет в составе движка");
    }
  }
}

TEngineComposition TEngineComposition::UpTo(const TEngineModule& top) {
  std::vector<const TEngineModule*> order;
  std::vector<const TEngineModule*> visiting;
  AddWithNeeds(top, order, visiting);
  // The walk compares addresses only; two different records sharing a name are caught by the
  // constructor.
  return TEngineComposition(std::move(order));
}

bool TEngineComposition::Has(const std::string& name) const {
  return std::any_of(FModules.begin(), FModules.end(),
                     [&](const TEngineModule* module) { return module->Name == name; });
}

void TEngineComposition::RegisterClasses() const {
  for (const TEngineModule* module : FModules) {
    if (module->Register) module->Register();
  }
}

TEngineServices TEngineComposition::BuildServices() const {
  TEngineServices services;
  for (const TEngineModule* module : FModules) {
    if (module->AddServices) module->AddServices(services);
  }
  return services;
}

void TEngineComposition::Start() const {
  std::size_t started = 0;
  try {
    // `started` grows only after a Start returns. If the third module raises, it is still 2, so
    // modules 1 and 0 are stopped and the failing one is not.
    for (; started < FModules.size(); ++started) {
      if (FModules[started]->Start) FModules[started]->Start();
    }
  } catch (...) {
    // What started before the failure stops again; its own errors give way to the first.
    while (started > 0) {
      const TEngineModule* module = FModules[--started];
      try {
        if (module->Stop) module->Stop();
      } catch (...) {
      }
    }
    // The inner handler has finished by now, so this rethrows the Start error.
    throw;
  }
}

void TEngineComposition::Stop() const {
  std::exception_ptr first;
  for (auto it = FModules.rbegin(); it != FModules.rend(); ++it) {
    try {
      if ((*it)->Stop) (*it)->Stop();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace kr::plat
