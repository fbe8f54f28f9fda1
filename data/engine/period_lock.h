// Two guards that the data engine applies to changes.
//
// The closed-period lock refuses changes to documents of past periods. The engine's settings name
// an event class (a type) and its event-date attribute, and a lock date: fixed (`LockDate`) or
// read from object 1 along a path (`LockDatePath`). Objects of the event class, of its
// descendants and of the classes whose date attribute is filled from an event date by an
// assignment functional, whose event date is on or before a lock date, can no longer be changed
// by an action that starts on them at the top level or one level below (CheckAction), and no
// such object may be given a date on or before it by a top-level action (CheckModify). The marks
// (an event-class flag and the IDA of the event date per type, a prepared flag per declaration)
// are kept in the metadata and made once per declaration, under the locker's lock.
//
// The domain checks refuse a reference whose target type does not fit the attribute's value type
// ("код 1"), its permitted types (`VTL_LEGAL`, "код 2") or its forbidden types (`VTL_TABOO`,
// "код 3"); with quiet set a mismatch answers false instead of raising ETransactValueDomain.
//
// The free functions at the end are the entry points that the engine's wave part
// (TEngineWaves, modifications.h) forwards to.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "data/engine/modifications.h"
#include "data/values/value_tree.h"
#include "platform/engine_services.h"

namespace kr {

class TDataEngine;
class TOMDataAction;

// The lock's default message, used when the setting `ErrorStr` is empty.
inline constexpr std::string_view kLockDefaultError =
    "Запрещено модифицировать объекты прошлых периодов.";
// The message of a document moved on or before the path date.
inline constexpr std::string_view kLockPathError = "Запрещено вводить документы прошлых периодов";

// Reads the lock date at the configured path from object 1: a date atom, or nil for none. A part
// of the engine services record (platform/engine_services.h) that the data module fills with the
// object readers' path read; without one a configured path raises
// "Дата отсечки по пути lockdatepath недоступна: чтение значения по пути не подключено".
using TLockPathDateReader = std::unique_ptr<TAtomValue> (*)(const TAtomValue& path);
struct TPeriodLockServices {
  TLockPathDateReader PathDateReader = nullptr;
};

class TModifyLocker : public TObject {
 public:
  TModifyLocker() = default;
  ~TModifyLocker() override;
  TModifyLocker(const TModifyLocker&) = delete;
  TModifyLocker& operator=(const TModifyLocker&) = delete;

  // The check before an action runs: nothing without a declaration, while stored transactions
  // are re-executed, or in a nested session (a saved block, or more than one action on the
  // stack). An ETransactError passes on; any other error is logged as
  // "Ошибка в блокераторе модификации: " and swallowed.
  void CheckAction(TDataEngine& engine, TDeclaration* decl, TOMDataAction& action);
  // The check of a modification of an event date (the modifying action is on the stack).
  void CheckModify(TDataEngine& engine, TModifyCustom& point);
  // Marks the event classes of the declaration, once per declaration.
  void Prepare(TDataEngine& engine, TDeclaration& decl);
  // The session's current object, else the action's target, against the lock dates.
  void CheckObject(TDataEngine& engine, TDeclaration& decl, TOMDataAction& action);
  // Raises when the object's event date is set and on or before the lock date (nil or empty:
  // nothing).
  static void CheckDate(TDataEngine& engine, TStructVal& object, const TAtomValue* lockDate);

  // The lock is prepared and in force.
  bool Active() const { return FActive.load(); }

 private:
  std::atomic<bool> FActive{false};
  std::mutex FLock;
};

// --- domain checks --------------------------------------------------------------------------------

// The attribute is not SELF, its declared type is not the superclass and its value type is a class.
bool IsDomainChecked(const TAttr& attr);
bool CheckTypeDomain(TDataEngine& engine, TAttr& attr, TType* type, bool quiet);
// True for no atom or an address of object 0; otherwise the target's type decides.
bool CheckRefDomain(TDataEngine& engine, TAttr& attr, const TAtomValue* atom, bool quiet);
// An object value by its type, an atom-kind value by CheckRefDomain; any other value raises
// "Алгоритмическая ошибка ... AValue is ...".
bool CheckValueDomain(TDataEngine& engine, TAttr& attr, TCustomVal* value, bool quiet);

// --- entry points of the engine's wave part -------------------------------------------------------

// TEngineWaves::CheckAction: the engine's locker on the engine's declaration.
void CheckLockAction(TDataEngine& engine, TOMDataAction& action);
// TEngineWaves::CheckModify.
void CheckLockModify(TDataEngine& engine, TModifyCustom& point);
// TEngineWaves::CheckValueDomain: raising.
void CheckValueDomain(TDataEngine& engine, TModifyCustom& point, TCustomVal* value);

}  // namespace kr
