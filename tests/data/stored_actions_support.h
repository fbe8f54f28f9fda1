// A data engine for action tests: it records each object operation the actions call, answers
// what the test sets, and runs the actions handed to it.
#pragma once

#include <string>
#include <vector>

#include "data/actions/action_engine.h"
#include "data/values/atom_paths.h"
#include "data/session/data_session.h"
#include "data/session/session_services.h"
#include "data/actions/transact_actions.h"
#include "foundation/base/errors.h"

namespace kr::test {

// Stands in for a data engine and writes a line of text to Calls for the operations it receives,
// with few exceptions. ExecuteAction logs the action and runs it; the object operations log their
// name and arguments without touching any data. Those that report a change, as a result or through
// changed, give back Answer, so a test steers them by setting that field first. Value bytes are
// ignored and their sizes recorded. TEngineSession below makes the engine reachable through the
// thread's current session.
class TRecordingEngine : public TSessionDataEngine, public TActionEngine {
 public:
  // TSessionDataEngine: runs the action and records its trace text.
  void ExecuteAction(TOMDataAction& action, int mode) override {
    // Logged before the run, so this entry comes ahead of the operations the action causes and
    // remains if the action raises.
    Calls.push_back("exec " + action.GetText() + " mode " + std::to_string(mode));
    action.Run();
  }
  std::uint32_t StampTarget(TStructVal*, const TAtomValue*, std::uint32_t, std::uint32_t) override {
    return 0;
  }
  void InstallMetadata(TObject* meta, bool flag) override {
    Calls.push_back(std::string("InstallMetadata ") + (flag ? "1" : "0"));
    // Takes ownership of meta and frees the object installed before, so the caller must not delete
    // it.
    Installed.reset(meta);
  }
  TDeclaration* GetDeclaration() override { return Declaration; }

  // TActionEngine.
  bool SetCurrentObject(const TAtomDataAddr& a) override { return Note("SetCurrentObject " + a.GetText()); }
  std::uint32_t CreateObjectOfType(std::int32_t idt, std::uint32_t ido) override {
    Calls.push_back("CreateObjectOfType " + std::to_string(idt) + " " + std::to_string(ido));
    // A nonzero ido is kept, so 12 gives 12, while 0 gives NewID, 77 unless the test changes it.
    // NewID does not advance, so two calls with 0 get the same number.
    return ido ? ido : NewID;
  }
  void SetValueByPath(const TAtomPath& p, const void*, std::uint32_t size, std::int32_t func,
                      bool& changed) override {
    changed = Note("SetValueByPath " + p.GetText() + " " + std::to_string(size) + " " +
                   std::to_string(func));
  }
  void SetObjAttrValue(const TAtomDataAddr& a, const TAtomPath& p, std::int32_t func,
                       std::uint32_t size, const void*, bool& changed) override {
    // Here func comes before size, in the order of the parameters, while SetValueByPath writes
    // size first; expected texts have to follow that.
    changed = Note("SetObjAttrValue " + a.GetText() + " " + p.GetText() + " " +
                   std::to_string(func) + " " + std::to_string(size));
  }
  void ListInsertByPath(const TAtomPath& p, const void*, std::uint32_t keySize, const void*,
                        std::uint32_t dataSize, std::int32_t) override {
    Note("ListInsertByPath " + p.GetText() + " " + std::to_string(keySize) + " " +
         std::to_string(dataSize));
  }
  void ListDeleteByPath(const TAtomPath& p, const void*, std::uint32_t keySize, const void*,
                        std::uint32_t dataSize, std::int32_t) override {
    Note("ListDeleteByPath " + p.GetText() + " " + std::to_string(keySize) + " " +
         std::to_string(dataSize));
  }
  bool RecalcByPath(const TAtomPath& p) override { return Note("RecalcByPath " + p.GetText()); }
  bool RecalcByAddr(const TAtomDataAddr& a, const TAtomPath& p) override {
    return Note("RecalcByAddr " + a.GetText() + " " + p.GetText());
  }
  void RecalcOnPath(const TAtomDataAddr& a, const TAtomPath& p, std::int32_t idt) override {
    Note("RecalcOnPath " + a.GetText() + " " + p.GetText() + " " + std::to_string(idt));
  }
  void ClearOnPath(const TAtomDataAddr& a, const TAtomPath& p, std::int32_t idt) override {
    Note("ClearOnPath " + a.GetText() + " " + p.GetText() + " " + std::to_string(idt));
  }
  bool ClearByPath(const TAtomPath& p, std::int32_t mode) override {
    return Note("ClearByPath " + p.GetText() + " " + std::to_string(mode));
  }
  bool BlinkValue(const TAtomDataAddr& a, const TAtomPath& p) override {
    return Note("BlinkValue " + a.GetText() + " " + p.GetText());
  }
  bool FillEmpty(const TAtomDataAddr& a, const TAtomPath& p) override {
    return Note("FillEmpty " + a.GetText() + " " + p.GetText());
  }
  void DeleteObject(const TAtomDataAddr& a, bool optional) override {
    Note("DeleteObject " + a.GetText() + (optional ? " optional" : ""));
  }
  void RestoreObject(const TAtomDataAddr& a) override { Note("RestoreObject " + a.GetText()); }
  void DestroyObject(const TAtomDataAddr& a) override { Note("DestroyObject " + a.GetText()); }
  void ApplyObjectState(const TAtomDataAddr& a, bool deleted) override {
    Note("ApplyObjectState " + a.GetText() + (deleted ? " deleted" : " normal"));
  }
  void LateFillObject(const TAtomDataAddr& a) override { Note("LateFillObject " + a.GetText()); }
  void InitObject(TStructVal*) override { Note("InitObject"); }
  void DisappearObject(std::uint32_t ido, TOMDataAction&) override {
    Note("DisappearObject " + std::to_string(ido));
  }
  void SetValueStateCur(std::int32_t ida, std::int32_t element, std::uint8_t state) override {
    Note("SetValueStateCur " + std::to_string(ida) + " " + std::to_string(element) + " " +
         std::to_string(state));
  }
  void ClearElement(std::int32_t ida, std::int32_t element, const TAtomValue* key,
                    const TAtomValue* data) override {
    // A null key or data becomes the word nil, so the entry keeps four arguments: ClearElement 7 0
    // nil x has no key.
    Note("ClearElement " + std::to_string(ida) + " " + std::to_string(element) + " " +
         (key ? key->GetText() : "nil") + " " + (data ? data->GetText() : "nil"));
  }
  void InitMetaData(PConstCell image, std::uint32_t size) override {
    Note("InitMetaData " + std::to_string(size) + (image ? "" : " nil"));
  }
  void InitSuperObject() override { Note("InitSuperObject"); }
  // Raises on its own and logs nothing, so a test can follow an error out of an action.
  void EmptyOperation() override { RaiseError("пусто"); }

  std::vector<std::string> Calls;
  // What the operations that tell of a change answer.
  bool Answer = true;
  std::uint32_t NewID = 77;
  // Not owned: the test that sets it must keep the declaration alive.
  TDeclaration* Declaration = nullptr;
  std::unique_ptr<TObject> Installed;

 private:
  bool Note(std::string call) {
    // Logged before answering, so an operation refused with Answer false is in the list too.
    Calls.push_back(std::move(call));
    return Answer;
  }
};

// A session on the thread bound to the recording engine, for the length of a scope.
class TEngineSession {
 public:
  TEngineSession() : Session(0, 0, false) {
    Session.DataEngine = &Engine;
    SetCurrentSessionContext(&Session);
  }
  // Sets null and not the earlier session, so nested scopes would leave the outer one without a
  // current session.
  ~TEngineSession() { SetCurrentSessionContext(nullptr); }

  // Declared before Session, which keeps a pointer to it, so that the engine is built first and
  // destroyed last.
  TRecordingEngine Engine;
  TSessionContext Session;
};

}  // namespace kr::test
