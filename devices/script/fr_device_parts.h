// The parts of the fiscal script units "FR" and "SHTRIHMFRK" that differ only in the command class
// their servers run: the server's handle and count of live servers, the device atom sharing its
// server, and the base of the functions that act on a DEVICE. Each unit derives its own classes
// from these, so a device of one unit is never taken for the other's.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "data/values/atom_paths.h"
#include "devices/script/fr_script_base.h"
#include "platform/handle_table.h"
#include "script/core/typed_decl.h"

namespace kr::frscript {

// A device access server of one unit (TDerived, running TCommand). The unit's server registers
// itself in the process handle table as TDerived and hands the handle over; it is removed with
// the server.
template <class TDerived, class TCommand>
class TDeviceServerBase : public plat::TObject {
 public:
  ~TDeviceServerBase() override {
    plat::GlobalHandleTable().Remove(FHandle);
    --LiveServers();
  }
  TDeviceServerBase(const TDeviceServerBase&) = delete;
  TDeviceServerBase& operator=(const TDeviceServerBase&) = delete;

  // The unit's ExecuteChecked, then the command is freed whatever happened.
  std::int32_t ExecuteAndFree(std::unique_ptr<TCommand> command, std::string_view text) {
    return static_cast<TDerived&>(*this).ExecuteChecked(*command, text);
  }

  // The server's handle in the process handle table.
  std::uint32_t Handle() const { return FHandle; }
  // Servers of this unit alive in the process.
  static int LiveCount() { return LiveServers().load(); }

 protected:
  explicit TDeviceServerBase(std::uint32_t handle) : FHandle(handle) { ++LiveServers(); }

 private:
  static std::atomic<int>& LiveServers() {
    static std::atomic<int> count{0};
    return count;
  }
  std::uint32_t FHandle;
};

// The atom of a device reference of one unit (TDerived, over TServer). It shares its server with
// every copy (assignment copies the share), and the server is freed with the last one.
template <class TDerived, class TServer>
class TDeviceRefAtom : public TAtomObjectRef {
 public:
  static std::unique_ptr<TDerived> CreateFor(std::shared_ptr<TServer> server) {
    auto atom = std::make_unique<TDerived>();
    atom->SetOwnedObject(std::move(server));
    return atom;
  }
  // Lets go of the previous server and takes a share of this one (nil: none).
  void SetOwnedObject(std::shared_ptr<TServer> server) {
    SetObject(server ? server->Handle() : 0);
    FServer = std::move(server);
  }
  const std::shared_ptr<TServer>& Server() const { return FServer; }

 protected:
  void DoAssign(const TAtomValue& source) override {
    TAtomObjectRef::DoAssign(source);
    auto* other = dynamic_cast<const TDerived*>(&source);
    FServer = other ? other->Server() : nullptr;
  }

 private:
  std::shared_ptr<TServer> FServer;
};

// The declaration of a unit's CREATE, alike in both units; each unit makes the server itself.
class TCreateFunction : public TFD_Typed {
 public:
  TCreateFunction()
      : TFD_Typed("CREATE", kHelpCreate,
                  {{"KIND", kPhysNumber},
                   {"PORT", kPhysUnchecked},
                   {"RATE", kPhysUnchecked},
                   {"TOUT", kPhysUnchecked},
                   {"HOST", kPhysUnchecked},
                   {"PSWD", kPhysUnchecked}},
                  kPhysDevice) {}
  const char* ClassName() const override { return "TFD_CreateFRObjectName"; }
};

// The base of a unit's functions other than CREATE: DEVICE comes first among the parameters, and
// every error of the function reaches the script as an EScript with its own message, the
// parameters read for "UNIT::NAME".
class TDeviceFunction : public TFD_Typed {
 public:
  TDeviceFunction(const char* unit, std::string_view name, std::string_view help,
                  std::initializer_list<std::pair<std::string_view, TValuePhys>> params,
                  TValuePhys result);
  TValue* Execute(TContext* context, TParams* args) final;
  virtual TValue* ExecuteOnDevice(const TFrParams& params) = 0;

 private:
  const char* FUnit;
};

}  // namespace kr::frscript
