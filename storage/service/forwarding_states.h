// Service states that forward to an engine state. The read, write and temporary states of the
// enterprise and the personal service are these templates over a binding that says how the
// service reaches its engine:
//
//   struct TBinding {
//     using TReadEngine = ...; using TWriteEngine = ...; using TTempEngine = ...;
//     static constexpr std::string_view kClosedText;  // a state whose engine state is gone
//     static const TSysLog& Log();                     // where retried errors are logged
//     static void Open(TCustomObjService*, std::unique_ptr<E>& engine);  // an outermost one
//     static void Nest(TState2* parent, TCustomObjService*, std::unique_ptr<E>& engine);
//     static std::int32_t ListIdBound(E&), ObjIdBound(E&), DBVersion(E&);
//     static TObjAccess2Ptr ObjGet(E&, TObjId);  // a handle that takes the engine's use over
//     static bool ObjExists(E&, TObjId);
//     static void ExternalDBVersionset(TState2& state, E* engine, std::int32_t version);
//     static void ObjPut(E&, TObjId, PConstCellTree);  // stores a copy; the record stays ours
//     // optional: takes a packed record over, the holder left filled when it fails
//     static void ObjPutPacked(E&, TObjId, TCellTreeHolder&);
//     static void ObjDelete(E&, TObjId); static TObjId NewId(E&, std::uint8_t kind);
//     static void Reset(E&); static std::int32_t Apply(E&);
//     static bool IsApplied(E* engine, bool appliedHere);  // engine nil once freed
//     // temporary states only:
//     static bool IsActive(E* engine); static void SetActive(E&, bool);
//     static bool IsLocked(E&); static void Lock(E&); static void Unlock(E&);
//   };
//
// ObjPut of write and temporary states alike runs again while the engine fails with a
// non-critical service error (a wait for a load ran out, no free cell): both kinds of state store
// a copy, so a failed try leaves nothing behind and the record is still the caller's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/base/errors.h"
#include "foundation/jobs/sys_log.h"
#include "platform/format.h"
#include "platform/thread.h"
#include "storage/service/object_service.h"

namespace kr {

// Runs `action` again while it fails with a non-critical service error, CellTryCount tries in
// all, sleeping i × CellTryPause ms after the i-th failure; then raises `failText` (with the
// number of tries). Critical service errors and every other exception go through at once.
template <class TAction>
auto WithServiceRetries(const TObjServParams& params, const TSysLog& log, std::string_view prefix,
                        std::string_view failText, std::string_view sleepText,
                        std::string_view exitText, TAction action) -> decltype(action()) {
  auto note = [&](std::string_view text) {
    try {
      log.Write(text);
    } catch (...) {
    }
  };
  for (int i = 0; i <= 1000;) {
    try {
      return action();
    } catch (const EKRService& e) {
      if (e.Critical) throw;
      note(std::string(prefix) + e.Message);
      ++i;
      if (i >= params.CellTryCount) RaiseErrorFmt(failText, {params.CellTryCount});
      const std::int32_t pause = i * params.CellTryPause;
      note(plat::Format(sleepText, {pause}));
      plat::Sleep(static_cast<std::uint32_t>(pause > 0 ? pause : 0));
    }
  }
  RaiseError(exitText);
}

template <class TBinding>
class TForwardingReadState : public TReadState2 {
 public:
  using TEngine = typename TBinding::TReadEngine;

  explicit TForwardingReadState(TCustomObjService* service) : TReadState2(service) {
    TBinding::Open(service, EngineState);
  }

  std::int32_t GetListIdBound() override { return TBinding::ListIdBound(*EngineState); }
  std::int32_t GetObjIdBound() override { return TBinding::ObjIdBound(*EngineState); }
  std::int32_t GetDBVersion() override { return TBinding::DBVersion(*EngineState); }
  TObjAccess2Ptr ObjGet(TObjId id) override { return TBinding::ObjGet(*EngineState, id); }
  void ExternalDBVersionset(std::int32_t version) override {
    TBinding::ExternalDBVersionset(*this, EngineState.get(), version);
  }
  bool ObjExists(TObjId id) override { return TBinding::ObjExists(*EngineState, id); }

  std::unique_ptr<TEngine> EngineState;
};

// The write state (TBase TWriteState2) and the common part of the temporary state (TTempState2).
template <class TBinding, class TBase, class TEngineState>
class TForwardingWriteStateOf : public TBase {
 public:
  using TEngine = TEngineState;

  explicit TForwardingWriteStateOf(TCustomObjService* service) : TBase(service) {
    TBinding::Open(service, EngineState);
  }
  // Nested in `parent`, a state of the same service.
  explicit TForwardingWriteStateOf(TState2* parent) : TBase(parent) {
    TBinding::Nest(parent, this->Service, EngineState);
  }

  std::int32_t GetListIdBound() override { return TBinding::ListIdBound(Engine()); }
  std::int32_t GetObjIdBound() override { return TBinding::ObjIdBound(Engine()); }
  std::int32_t GetDBVersion() override { return TBinding::DBVersion(Engine()); }
  TObjAccess2Ptr ObjGet(TObjId id) override { return TBinding::ObjGet(Engine(), id); }
  void ExternalDBVersionset(std::int32_t version) override {
    TBinding::ExternalDBVersionset(*this, EngineState.get(), version);
  }
  bool ObjExists(TObjId id) override { return TBinding::ObjExists(Engine(), id); }
  bool IsApplied() override { return TBinding::IsApplied(EngineState.get(), Applied_); }
  // Retries non-critical service errors (see the top of this file).
  void ObjPut(TObjId id, PConstCellTree record) override {
    this->NoteChange();
    TEngine& engine = Engine();
    WithServiceRetries(this->Service->Params(), TBinding::Log(),
                       "ObjPut. Некритичная ошибка сервиса:",
                       "ObjPut. Не удалось получить объект из сервиса, исполнено %d попыток",
                       "ObjPut. Sleep %d ms", "ObjPut. непредусмотренный способ выхода из функции",
                       [&] { TBinding::ObjPut(engine, id, record); });
  }
  // Takes the record over where the engine can (a binding with ObjPutPacked, which leaves the
  // holder filled when it fails, so that a retry has the record still); else stores a copy.
  void ObjPutPacked(TObjId id, TCellTreeHolder& record) override {
    if constexpr (requires(TEngine& e) { TBinding::ObjPutPacked(e, id, record); }) {
      this->NoteChange();
      TEngine& engine = Engine();
      WithServiceRetries(this->Service->Params(), TBinding::Log(),
                         "ObjPut. Некритичная ошибка сервиса:",
                         "ObjPut. Не удалось получить объект из сервиса, исполнено %d попыток",
                         "ObjPut. Sleep %d ms", "ObjPut. непредусмотренный способ выхода из функции",
                         [&] { TBinding::ObjPutPacked(engine, id, record); });
    } else {
      ObjPut(id, record.get());
      record.reset();
    }
  }
  void ObjDelete(TObjId id) override {
    this->NoteChange();
    TBinding::ObjDelete(Engine(), id);
  }
  TObjId NewId(std::uint8_t kind) override { return TBinding::NewId(Engine(), kind); }
  void Reset() override {
    this->NoteChange();
    TBinding::Reset(Engine());
  }
  std::int32_t Apply() override {
    const std::int32_t result = TBinding::Apply(Engine());
    Applied_ = true;
    return result;
  }
  void ApplyAndFree() override {
    Apply();
    EngineState.reset();
  }

  std::unique_ptr<TEngine> EngineState;

 protected:
  // The engine state; raises the binding's text once it is freed.
  TEngine& Engine() {
    if (!EngineState) RaiseError(TBinding::kClosedText);
    return *EngineState;
  }

 private:
  bool Applied_ = false;
};

template <class TBinding>
class TForwardingWriteState
    : public TForwardingWriteStateOf<TBinding, TWriteState2, typename TBinding::TWriteEngine> {
  using TWrite = TForwardingWriteStateOf<TBinding, TWriteState2, typename TBinding::TWriteEngine>;

 public:
  using TWrite::TWrite;
};

template <class TBinding>
class TForwardingTempState
    : public TForwardingWriteStateOf<TBinding, TTempState2, typename TBinding::TTempEngine> {
  using TWrite = TForwardingWriteStateOf<TBinding, TTempState2, typename TBinding::TTempEngine>;

 public:
  using TWrite::TWrite;

  bool IsActive() override { return TBinding::IsActive(this->EngineState.get()); }
  void SetActive(bool active) override { TBinding::SetActive(this->Engine(), active); }
  bool IsLocked() override { return TBinding::IsLocked(this->Engine()); }
  void Lock() override { TBinding::Lock(this->Engine()); }
  void Unlock() override { TBinding::Unlock(this->Engine()); }
};

}  // namespace kr
