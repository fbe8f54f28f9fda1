// What a session of data asks of the parts that stand on it: the data engine's action entry and
// object trash, the transaction being built and its stored action lists, the late-transactions
// file, and the script context that the script layer makes. The session holds them through these
// small interfaces; the data engine, the transaction engine and the script layer implement them.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/containers/root_object.h"
#include "platform/engine_services.h"
#include "storage/base/atom_value_base.h"
#include "storage/service/object_service.h"

namespace kr {

class TDeclaration;
class TStructVal;
class TOMDataAction;
class TOMDataActionList;
class TCustomTransactionAction;

// The data engine as the session uses it.
class TSessionDataEngine {
 public:
  virtual ~TSessionDataEngine();
  // Runs the action: mode 0 plain, 1 a derived action, 3 record the actions it produces under it
  // and add no copy of it to the recording list.
  virtual void ExecuteAction(TOMDataAction& action, int mode) = 0;
  // Stamps the header of the action's target object (the current object when there is one, else
  // the object at the address) with the action number, the time and the user; answers the
  // number of the action that changed the object before, 0 when there is no target.
  virtual std::uint32_t StampTarget(TStructVal* curObject, const TAtomValue* address,
                                    std::uint32_t actionNo, std::uint32_t user) = 0;
  // The number of objects in the object trash (read under the trash's lock), and releasing n.
  virtual std::int32_t TrashObjCount() { return 0; }
  // Answers how many objects it freed.
  virtual std::int32_t TrashRelease(std::int32_t n) { return 0; }
  // The metadata of the engine: a kept reference to the metadata object with its flag; the
  // declaration of that metadata (nil when none).
  virtual void InstallMetadata(TObject* meta, bool flag) {}
  virtual TDeclaration* GetDeclaration() { return nullptr; }
};

// One stored list of actions of a transaction, positions 1-based.
class TSessionActionList {
 public:
  virtual ~TSessionActionList();
  virtual int Count() = 0;
  // The action recreated from its stored entry (owned by the caller).
  virtual std::unique_ptr<TCustomTransactionAction> GetAction(int position) = 0;
  // The list nested under the entry; nil when none.
  virtual std::unique_ptr<TSessionActionList> NestedList(int position) = 0;
};

// The transaction being built by a modify session.
class TSessionTransaction : public TObject {
 public:
  ~TSessionTransaction() override;
  // The user object of the transaction header.
  virtual std::uint32_t User() = 0;
  // Appends the executed action (a copy is stored) with the link to the action that changed
  // its target before.
  virtual void AddExecuted(TOMDataAction& action, std::uint32_t link) = 0;
  // Appends the actions of the list to the session-actions list.
  virtual void AddList(TOMDataActionList& actions) = 0;
  // List 1 (executed actions) and list 2 (session actions); nil when the list is empty.
  virtual std::unique_ptr<TSessionActionList> ExecutedActions() = 0;
  virtual std::unique_ptr<TSessionActionList> SessionActions() = 0;
};

// Deferred actions of one session.
class TSessionLateFile : public TObject {
 public:
  ~TSessionLateFile() override;
  virtual void AddAction(TOMDataAction& action, std::int32_t group) = 0;
};

// The makers of a session's script context and late-transactions file: a part of the engine
// services record (platform/engine_services.h) that the data module (the late file) and the
// script module (the context) fill. Without one the session holds none of that thing.
using TScriptContextFactory = std::unique_ptr<TObject> (*)();
using TLateFileFactory = std::unique_ptr<TSessionLateFile> (*)();
struct TSessionMakers {
  TScriptContextFactory ScriptContext = nullptr;
  TLateFileFactory LateFile = nullptr;
};
inline const TSessionMakers& SessionMakers() { return plat::ServicePart<TSessionMakers>(); }

}  // namespace kr
