// Transaction actions on a whole data object: make it current, create, delete, restore, destroy,
// release finally, fill its late-filled attributes, change its deletion state, initialise it,
// close a period. Each Execute calls one operation of the session's data engine.
//
// Stored parameters (children of the action's node), declared by the classes' field tables:
//
//   TActionDObjCustom and kin  1 object address
//   TActionDObjDeleteEx        1 object address, 2 referring attribute's link (4 bytes),
//                              3 owner address
//   TActionCreateNewObject     1 type number (4 bytes), 2 object id (4 bytes)
//   TDisappearObj              1 object id (4 bytes)
//   TActionPeriodClosing       1 from, 2 to (events)
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/actions/transact_actions.h"

namespace kr {

class TStructVal;

// An action on the object at its address.
class TActionDObjCustom : public TCustomTransactionAction {
 public:
  KR_CLASS(TActionDObjCustom, TCustomTransactionAction)
  KR_FIELDS(TActionDObjCustom, TCustomTransactionAction,
            plat::ValueField<&TActionDObjCustom::FObjAddr>().At(1))

  const TAtomValue* GetTargetObject() const override { return FObjAddr.get(); }

  // Takes the address over, freeing the previous one.
  void SetObjAddr(std::unique_ptr<TAtomDataAddr> address) { FObjAddr = std::move(address); }
  const TAtomDataAddr* ObjAddr() const { return FObjAddr.get(); }

 protected:
  // The address; an action without one raises.
  const TAtomDataAddr& Address() const;
  std::string AddressText() const;

 private:
  std::unique_ptr<TAtomDataAddr> FObjAddr;
};

class TActionDObjSetCurrent : public TActionDObjCustom {
 public:
  KR_CLASS(TActionDObjSetCurrent, TActionDObjCustom)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "установить текущий объект"; }
  bool UsesTransactObject() const override { return false; }
};

class TActionDObjDelete : public TActionDObjCustom {
 public:
  KR_CLASS(TActionDObjDelete, TActionDObjCustom)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "удалить объект"; }
};

// Runs in a nested block that is dropped when the deletion fails.
class TActionDObjDeleteOptional : public TActionDObjDelete {
 public:
  KR_CLASS(TActionDObjDeleteOptional, TActionDObjDelete)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "опциональное удаление объекта"; }
  void ClassCaption(std::string& text) const override {
    text = "можно поставить признак отката удаления, в случае ошибки";
  }
  bool IsOptional() const override { return true; }
};

// A deletion caused by a reference; the extra fields only document it.
class TActionDObjDeleteEx : public TActionDObjCustom {
 public:
  KR_CLASS(TActionDObjDeleteEx, TActionDObjCustom)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "удалить объект 2"; }
  KR_FIELDS(TActionDObjDeleteEx, TActionDObjCustom,
            plat::IntegerField<&TActionDObjDeleteEx::AttrLink>().At(2),
            plat::ValueField<&TActionDObjDeleteEx::OwnerAddr>().At(3))

  // The link of the referring attribute (a declaration entity).
  std::int32_t AttrLink = 0;
  // The referring object, when known.
  std::unique_ptr<TAtomDataAddr> OwnerAddr;
};

// Made by the data engine when an object's deletion state changes; runs the triggers.
class TActionNewObjState : public TActionDObjDeleteEx {
 public:
  KR_CLASS(TActionNewObjState, TActionDObjDeleteEx)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "[SYSTEM] obj new state"; }

  // 1: normal to deleted, 0: deleted to normal. Neither stored nor copied.
  std::uint8_t NewState = 0;
};

class TActionDObjRestore : public TActionDObjCustom {
 public:
  KR_CLASS(TActionDObjRestore, TActionDObjCustom)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "восстановить объект"; }
};

class TActionDObjDestroy : public TActionDObjCustom {
 public:
  KR_CLASS(TActionDObjDestroy, TActionDObjCustom)
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "уничтожить объект"; }
};

class TActionObjReLateFill : public TActionDObjCustom {
 public:
  KR_CLASS(TActionObjReLateFill, TActionDObjCustom)
  void Execute() override;
  void GetTraceText(std::string& text) const override { GetCaption(text); }
  void GetCaption(std::string& text) const override {
    text = "Отложенное заполнение LateFill атрибутов";
  }
};

class TActionCreateNewObject : public TCustomTransactionAction {
 public:
  KR_CLASS(TActionCreateNewObject, TCustomTransactionAction)
  // The new object becomes current and its id is kept, so a stored creation asks for the same
  // id when it is run again.
  void Execute() override;
  void GetTraceText(std::string& text) const override;
  void GetCaption(std::string& text) const override { text = "создание нового объекта"; }
  // Also forgets the id, so the action creates a new object when run again.
  void Reset() override;
  KR_FIELDS(TActionCreateNewObject, TCustomTransactionAction,
            plat::IntegerField<&TActionCreateNewObject::ObjClass>().At(1),
            plat::IntegerField<&TActionCreateNewObject::ObjID>().At(2))

  void SetObjClass(std::int32_t idt) { ObjClass = idt; }

  std::int32_t ObjClass = 0;
  // 0 asks for a new id.
  std::uint32_t ObjID = 0;
  // Set for a creation through a form: the late fills of the new object are not queued while
  // the action runs. Neither stored nor copied.
  std::uint8_t PostponeFill = 0;
};

// Final release of an object's records.
class TDisappearObj : public TCustomTransactionAction {
 public:
  KR_CLASS(TDisappearObj, TCustomTransactionAction)
  void Execute() override;
  void GetCaption(std::string& text) const override {
    text = "Окончательное освобождение объекта. IDO и все списки.";
  }
  bool UsesTransactObject() const override { return false; }
  KR_FIELDS(TDisappearObj, TCustomTransactionAction,
            plat::IntegerField<&TDisappearObj::ObjID>().At(1))

  std::uint32_t ObjID = 0;
};

// Initialises the attributes of an object value being created; never stored.
class TActionObjInit : public TCustomTransactionAction {
 public:
  KR_CLASS(TActionObjInit, TCustomTransactionAction)
  void Execute() override;
  void GetTraceText(std::string& text) const override { GetCaption(text); }
  void GetCaption(std::string& text) const override {
    text = "[СЛУЖЕБНОЕ] инициализация объекта";
  }

  // The object value, held by its creator (not owned, neither stored nor copied).
  TStructVal* Object = nullptr;
};

// Period closing has no engine implementation: running it raises "пусто"; it can still be
// stored and read.
class TActionPeriodClosing : public TCustomTransactionAction {
 public:
  KR_CLASS(TActionPeriodClosing, TCustomTransactionAction)
  void Execute() override;
  void GetTraceText(std::string& text) const override { text = "Закрытие периода"; }
  void GetCaption(std::string& text) const override { text = "закрытие периода"; }
  KR_FIELDS(TActionPeriodClosing, TCustomTransactionAction,
            plat::ValueField<&TActionPeriodClosing::From>().At(1),
            plat::ValueField<&TActionPeriodClosing::To>().At(2))

  std::unique_ptr<TAtomEvent> From;
  std::unique_ptr<TAtomEvent> To;
};

}  // namespace kr
