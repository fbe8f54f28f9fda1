// The SHMEM unit: a memory of named values shared by the scripts run inside one session of data
// (its attribute scripts, the scripts of a server data source bound to it), and the LONGJOB unit:
// long jobs with a caption and progress shown by the job manager while a script works.
//
// A session's shared memory is a context without parents that the session owns (made by
// MakeSessionShMem, the sessions' script-context maker); its values are script variables under "vars/"
// followed by the name exactly as the script passes it, so names are case-sensitive there.
#pragma once

#include <memory>
#include <string>

#include "foundation/jobs/long_job.h"
#include "script/core/script_units.h"

namespace kr {

class TSessionContext;

inline constexpr const char* kShMemKey = "funcs/shmem/ctx";

// Stores in the context itself a non-owning reference to the shared memory under kShMemKey.
void SetShMemContext(TContext* context, TContext* sharedMemory);
// The shared memory visible from the context; EScript "Не инициализирована общая память" when
// none is.
TContext* GetShMemContext(TContext* context);
// The shared memory of the session (nil without one, or when the session was made without the
// script module's record installed).
TContext* SessionShMem(TSessionContext* session);
// A session's shared memory: the sessions' script-context maker (TSessionMakers::ScriptContext,
// which the script module fills), so that every session of data owns one.
std::unique_ptr<TObject> MakeSessionShMem();

class TFuncUnitShMem : public TFuncUnitCustom {
 public:
  TFuncUnitShMem() : TFuncUnitCustom("SHMEM") {}
  void RegisterFunctions() override;
};

class TFuncUnitLongJobs : public TFuncUnitCustom {
 public:
  TFuncUnitLongJobs() : TFuncUnitCustom("LONGJOB") {}
  void RegisterFunctions() override;
};

// The script value of a long job: it owns the job, so freeing the value ends the job in the job
// manager.
class TValueLongJob : public TValue {
 public:
  explicit TValueLongJob(std::unique_ptr<TLongJob> job = nullptr) : Job(std::move(job)) {}
  const char* ClassName() const override { return "TValueLongJob"; }
  // "TValueLongJob(caption)", "TValueLongJob(nil)" without a job.
  std::string GetInfoText() const override;
  // Raises EScript "Это значение не поддерживает копирование".
  TValue* Clone() const override;
  TValue* Evaluate(TContext*) override { return AddRef(this); }
  // Kind 1, class name "TValueLongJob".
  void GetPhys(TContext*, TValuePhys& phys) override;

  std::unique_ptr<TLongJob> Job;
};

}  // namespace kr
