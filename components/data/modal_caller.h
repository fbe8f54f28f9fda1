// The modal form caller: buttons, grids and trees open another form through it to create a new
// object or to edit an existing one, and hear afterwards whether the user applied the change.
// The caller finds the class and the form, opens the form under itself (the opened form is its
// child, so freeing the caller frees an open form), prepares the form's data source (a new
// object with initial values, or the object to edit), optionally locks the calling form while
// the opened one exists, and tells its owner when the form has gone.
//
// The caller registers itself on the application's loopback transport under its own handle: the
// opened form's data source, going away, posts a packet of type 1 (field 1: the applied flag) to
// it, so that Finished runs from the message loop once the form has gone. A packet that arrives
// after the caller was freed finds no handler and is dropped.
//
// ChooseSuccessor asks which subclass to create when a class has several (successor_dialog.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/handle_table.h"
#include "runtime/base/bases.h"

namespace kr {

class TAtomValue;
class TClDataSource;
class TCustomDataSource;
class TCustomFormEntity;
class TCustomScenarioEntity;
class TFormLoadOptions;
class TLoobBackTransport;
class TObjMaker;
class TOMAttrAddr;
class TOMDObjAddr;
class TOMFormAddr;
class TOMTypeAddr;
class TSuccessorOptions;
class TValueList;

// Modes of the caller.
inline constexpr std::uint8_t kCallerCreate = 0;  // a new object
inline constexpr std::uint8_t kCallerModify = 1;  // the current object (or one over the path)
inline constexpr std::uint8_t kCallerOther = 2;   // any other opening

// The loopback packet type that reports the opened form's end (field 1: applied).
inline constexpr int kCallerFinishedPacket = 1;

// The long job the opening runs in.
inline constexpr const char* kOpenFormJobCaption = "Открытие формы";
inline constexpr const char* kOpenFormJobGUID = "D02E8AA1F47D412C89AC895719EC1A09";

// Errors and the notice of the caller.
inline constexpr const char* kNoCreateByPath = "Недопустимо создание по пути";
inline constexpr const char* kNoPathOnCreate = "При создании нельзя указывать путь";
inline constexpr const char* kNoInputForm = "Отсутствует форма ввода. Обратитесь к разработчику.";
inline constexpr const char* kNoFormForClass =
    "Форма не назначена и не найдено ни одной доступной у класса";
inline constexpr const char* kNoCompatibleSource =
    "В форме не найден источник совместимого с классом \"%s\"";

// An attribute value set into a new object: both owned.
class TChangeValueRec : public TObject {
 public:
  TChangeValueRec(std::unique_ptr<TOMAttrAddr> attrAddr, std::unique_ptr<TAtomValue> value);
  ~TChangeValueRec() override;

  const TOMAttrAddr* AttrAddr() const { return FAttrAddr.get(); }
  const TAtomValue* Value() const { return FValue.get(); }

 private:
  std::unique_ptr<TOMAttrAddr> FAttrAddr;
  std::unique_ptr<TAtomValue> FValue;
};

class TSCModalFormCaller : public TCoreComponent {
 public:
  // (caller, applied).
  using TFinishedEvent = std::function<void(TSCModalFormCaller* caller, bool applied)>;

  // Registers the caller on the application's loopback transport (when there is one).
  explicit TSCModalFormCaller(plat::TComponent* owner = nullptr);
  // Unregisters it; frees the remembered object address, the path and the initial values (and
  // an open form, its child).
  ~TSCModalFormCaller() override;
  TSCModalFormCaller(const TSCModalFormCaller&) = delete;
  TSCModalFormCaller& operator=(const TSCModalFormCaller&) = delete;

  // --- What the owner sets before each Execute ---
  // The caller's data source (not owned): its current object is edited, or its list receives
  // the new object.
  TCustomDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TCustomDataSource* source);
  std::uint8_t Mode() const { return FMode; }
  void SetMode(std::uint8_t mode) { FMode = mode; }
  // The entity that calls: its session and control are used.
  TCustomScenarioEntity* CallerEntity() const { return FCallerEntity; }
  void SetCallerEntity(TCustomScenarioEntity* entity);
  TFinishedEvent OnFinished;
  // The root entity of the opened form; nil once it has gone.
  TCustomFormEntity* OpenedEntity() const { return FOpenedEntity; }
  // The opened form's data source ended a modification with apply.
  bool Applied() const { return FApplied; }
  // The current object of the opened form's data source when that source went away; nil when
  // none.
  const TOMDObjAddr* ObjAddr() const { return FObjAddr.get(); }
  // The caller's form is locked while the opened form exists.
  bool Modal() const { return FModal; }
  void SetModal(bool value) { FModal = value; }
  // Which form to use per class (not owned; may be nil).
  TFormLoadOptions* FormOptions() const { return FFormOptions; }
  void SetFormOptions(TFormLoadOptions* options) { FFormOptions = options; }
  // In mode 1 the form edits the object reached over this reference from the caller's current
  // object; nil for none.
  const TOMAttrAddr* Path() const { return FPath.get(); }
  // Takes the address over (nil clears it).
  void SetPath(std::unique_ptr<TOMAttrAddr> path);
  // The form opens next to it (not owned; nil: the caller entity's control).
  TObject* TargetControl() const { return FTargetControl; }
  void SetTargetControl(TObject* control) { FTargetControl = control; }
  // Written into a new object in list order; the list is made on first use.
  void AddInitialValue(std::unique_ptr<TChangeValueRec> value);
  int InitialValueCount() const {
    return FInitialValues ? static_cast<int>(FInitialValues->size()) : 0;
  }
  void ClearInitialValues() { FInitialValues.reset(); }
  // Passed with the begin of the new object's modification (its "unlinked" flag).
  std::uint8_t ModifyValue() const { return FModifyValue; }
  void SetModifyValue(std::uint8_t value) { FModifyValue = value; }
  // The caller's form re-reads its data when the opened form closes.
  bool RefreshAfterClose() const { return FRefreshAfterClose; }
  void SetRefreshAfterClose(bool value) { FRefreshAfterClose = value; }

  // --- Operations ---
  // Opens the form. "Недопустимо создание по пути" in mode 0 with a path; a cancelled subclass
  // choice aborts silently (plat::EAbort).
  void Execute();
  // The address of the form Execute would open, without asking the user; nil when there is no
  // class or no form. Used for hints.
  std::unique_ptr<TOMFormAddr> GetFormAddr();
  // The class to open the form for; nil without a data source or class, and when the user
  // cancelled the subclass choice (ask). "При создании нельзя указывать путь" in mode 0 with a
  // path.
  std::unique_ptr<TOMTypeAddr> ResolveClass(bool ask);
  // The form for the class: the form options', else the class's default form for the view kind,
  // else in design mode a new object form; "Форма не назначена и не найдено ни одной доступной у
  // класса" when none.
  std::unique_ptr<TOMFormAddr> FormAddrFor(const TOMTypeAddr& classAddr);
  // The form options' form for the class, else its default form for the view kind; nil when
  // neither exists.
  std::unique_ptr<TOMFormAddr> ExistingFormAddr(const TOMTypeAddr& classAddr);

  // The opened form's data source goes away (run mode): keeps its current object, posts the
  // applied flag to the caller on the loopback and clears the flag.
  void SourceClosing(TClDataSource* source);
  // Fires OnFinished; when applied and the caller's data source is a list of the remembered
  // object's class (or an ancestor of it), the source moves to that object.
  void Finished(bool applied);
  // The opened designer form closes: unlocks the caller's form; with RefreshAfterClose the
  // caller's form re-reads its data through a deferred call.
  void FormClosed();

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  void HandleLoopback(int command, TObjMaker& request);
  // The caller entity's form root; nil when there is none.
  TCustomFormEntity* CallerForm() const;
  // Locks or unlocks the caller's form input.
  void SetCallerFormEnabled(bool enabled);
  // Gives the caller's form its input back where this caller took it.
  void UnlockCallerForm();
  // Step 7 of the opening: the opened form's source for the class.
  void PrepareSource(TCustomFormEntity* form, const TOMTypeAddr& classAddr, TClDataSource*& locked);
  void OpenedSourceModifyEnding(TObject* sender, std::intptr_t apply);
  void OpenedSourceDestroying(TObject* sender, std::intptr_t parameter);
  void OpenedFormClosing(TObject* sender, std::intptr_t parameter);
  // Stops following the opened form and its source; unlocks the caller's form.
  void ForgetOpened();
  // The caller's designer form re-reads its data (a deferred call; the caller by handle).
  static void DeferredRefresh(void* handle);

  // Fields in this order.
  TCustomDataSource* FDataSource = nullptr;
  std::uint8_t FMode = kCallerCreate;
  TCustomScenarioEntity* FCallerEntity = nullptr;
  TCustomFormEntity* FOpenedEntity = nullptr;
  bool FApplied = false;
  std::unique_ptr<TOMDObjAddr> FObjAddr;
  bool FModal = false;
  TFormLoadOptions* FFormOptions = nullptr;
  std::unique_ptr<TOMAttrAddr> FPath;
  TObject* FTargetControl = nullptr;
  std::unique_ptr<std::vector<std::unique_ptr<TChangeValueRec>>> FInitialValues;
  std::uint8_t FModifyValue = 0;
  bool FRefreshAfterClose = false;

  TLoobBackTransport* FLoopback = nullptr;          // registered on it; nil once it has gone
  bool FCallerLocked = false;                       // this caller disabled the caller's form input
  TClDataSource* FOpenedSource = nullptr;           // the opened form's source being watched
  plat::TObjectHandle<TSCModalFormCaller> FHandle;  // for deferred calls
};

// The class to create for `classAddr`, asking the user (TQuerySuccessorDialog, on the main
// panel at the target) when several of its descendants are not excluded; nil when the user
// cancelled. A class without subclasses is returned unchanged; one non-excluded descendant is
// used without asking; with all excluded, the class itself. `options` and `excluded` (type
// addresses) may be nil.
std::unique_ptr<TOMTypeAddr> ChooseSuccessor(TObject* target, const TOMTypeAddr& classAddr,
                                             const TSuccessorOptions* options,
                                             const TValueList* excluded);

}  // namespace kr
